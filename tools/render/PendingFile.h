#pragma once

#include <filesystem>
#include <string>

namespace nyvel::render
{

// An output written under a temporary name beside its target and renamed into place only when
// committed, so a failed run leaves neither a partial file nor a changed old one behind.
class PendingFile
{
public:
    explicit PendingFile (std::filesystem::path target);
    ~PendingFile();

    PendingFile (const PendingFile&) = delete;
    PendingFile& operator= (const PendingFile&) = delete;

    // Creates the empty temporary file: proves the target's folder is writable before any work.
    bool create (std::string& error);

    const std::filesystem::path& temporary() const { return temporaryPath; }
    const std::filesystem::path& target() const { return targetPath; }

    bool commit (std::string& error);

private:
    std::filesystem::path targetPath;
    std::filesystem::path temporaryPath;
    bool pending = false;
};

} // namespace nyvel::render
