/*
 * Tests the helper that lets output be written under a temporary name and appear under the target
 * name only on commit. create checks the target and reserves a temporary file, temporary() gives
 * the path to write, and commit puts that content under the target name. Destroying a helper that
 * was never committed removes its temporary and leaves any existing target as it was.
 */
#include "render/PendingFile.h"

#include <gtest/gtest.h>

#include <fstream>

using nyvel::render::PendingFile;

namespace
{
class PendingFileTest : public testing::Test
{
protected:
    // Each test gets its own folder named after the test.
    std::filesystem::path folder = std::filesystem::temp_directory_path()
                                 / ("nyvel-pending-" + std::string (testing::UnitTest::GetInstance()->current_test_info()->name()));

    void SetUp() override
    {
        // Removing first clears anything an earlier aborted run left, so file counts start at
        // zero.
        std::filesystem::remove_all (folder);
        std::filesystem::create_directories (folder);
    }
    void TearDown() override { std::filesystem::remove_all (folder); }

    std::size_t filesInFolder() const
    {
        return (std::size_t) std::distance (std::filesystem::directory_iterator (folder), std::filesystem::directory_iterator());
    }

    static void writeText (const std::filesystem::path& path, const std::string& text) { std::ofstream (path) << text; }
    static std::string readText (const std::filesystem::path& path)
    {
        std::ifstream in (path);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }
};
} // namespace

TEST_F (PendingFileTest, CommitPutsTheContentUnderTheTargetName)
{
    const auto target = folder / "out.wav";
    std::string error;
    PendingFile file (target);
    ASSERT_TRUE (file.create (error)) << error;
    // create must not make the target yet, so a failed render never leaves a partial file under
    // the real name.
    EXPECT_FALSE (std::filesystem::exists (target)) << "nothing appears under the real name before the commit";
    writeText (file.temporary(), "new");
    ASSERT_TRUE (file.commit (error)) << error;
    EXPECT_EQ (readText (target), "new");
    // Only the target remains, because the commit consumed the temporary.
    EXPECT_EQ (filesInFolder(), 1u);
}

TEST_F (PendingFileTest, WithoutCommitNothingIsLeftAndAnOldFileStaysAsItWas)
{
    const auto target = folder / "out.wav";
    writeText (target, "old");
    {
        std::string error;
        PendingFile file (target);
        ASSERT_TRUE (file.create (error)) << error;
        writeText (file.temporary(), "half-written");
    }
    EXPECT_EQ (readText (target), "old");
    // The half-written temporary is gone, and the old target is the only file left.
    EXPECT_EQ (filesInFolder(), 1u);
}

TEST_F (PendingFileTest, TwoPendingFilesForOneTargetDoNotCollide)
{
    std::string error;
    PendingFile first (folder / "a.wav"), second (folder / "a.wav");
    ASSERT_TRUE (first.create (error)) << error;
    ASSERT_TRUE (second.create (error)) << error;
    // Temporary names must differ even for the same target, so two writers cannot overwrite each
    // other's partial output.
    EXPECT_NE (first.temporary(), second.temporary());
}

TEST_F (PendingFileTest, UnwritableTargetsFailAtCreateWithTheReason)
{
    struct Case
    {
        std::filesystem::path target;
        const char* reason;
    };
    // Each failure must give a reason: the system's message for a missing folder, and the helper's
    // own wording for a folder or an empty path.
    const Case cases[] = {
        { folder / "missing" / "out.wav", "No such file or directory" },
        { folder, "it is a folder" },
        { "", "not a file name" },
    };
    for (const auto& c : cases)
    {
        std::string error;
        PendingFile file (c.target);
        EXPECT_FALSE (file.create (error)) << c.target;
        EXPECT_NE (error.find (c.reason), std::string::npos) << error;
    }
    // A failed create leaves no temporary behind.
    EXPECT_EQ (filesInFolder(), 0u);
}
