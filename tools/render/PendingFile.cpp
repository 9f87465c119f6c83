/*
 * Keeps an output under a randomly suffixed name beside its target until commit renames it over
 * the target. create must succeed before the temporary path is used; if commit never succeeds, the
 * destructor deletes the temporary file.
 */
#include "render/PendingFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

namespace nyvel::render
{

PendingFile::PendingFile (std::filesystem::path target) : targetPath (std::move (target)) {}

PendingFile::~PendingFile()
{
    // pending is true only between a successful create and a successful commit, so a committed
    // file is never removed.
    if (pending)
    {
        std::error_code ignored;
        std::filesystem::remove (temporaryPath, ignored);
    }
}

bool PendingFile::create (std::string& error)
{
    const auto name = targetPath.string();
    std::error_code code;
    if (targetPath.empty() || ! targetPath.has_filename())
    {
        error = "cannot write '" + name + "': not a file name";
        return false;
    }
    if (std::filesystem::is_directory (targetPath, code))
    {
        error = "cannot write " + name + ": it is a folder";
        return false;
    }

    // A random suffix keeps two runs writing the same target from sharing a temporary file.
    std::random_device random;
    temporaryPath = targetPath;
    // "out.wav" becomes "out.wav.<n>.partial" with n below 1000000.
    temporaryPath += std::string (".").append (std::to_string (random() % 1000000u)).append (".partial");

    // The "x" mode fails when the name already exists, so an existing file is never overwritten
    // here.
    auto* stream = std::fopen (temporaryPath.c_str(), "wbx");
    if (stream == nullptr)
    {
        error = "cannot write " + name + ": " + std::strerror (errno);
        return false;
    }
    std::fclose (stream);
    pending = true;
    return true;
}

bool PendingFile::commit (std::string& error)
{
    std::error_code code;
    std::filesystem::rename (temporaryPath, targetPath, code);
    if (code)
    {
        error = "cannot write " + targetPath.string() + ": " + code.message();
        return false;
    }
    pending = false;
    return true;
}

} // namespace nyvel::render
