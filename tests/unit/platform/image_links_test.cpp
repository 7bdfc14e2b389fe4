// Paths of drive C: are resolved beneath the image the way the installed system sees them: links
// followed from the image's root or their own folder, never out of the image; and the files the
// layer writes, appends to or renames are never reached through a link at their own name.
#include "platform/platform.h"
#include "platform/posix/paths.h"
#include "platform/posix/stand_in.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ImageLinks : public ::testing::Test {
  protected:
    void SetUp() override {
        image = MakeTestImage();
        outside = image.root + "-outside";
        WriteHostFile(outside + "/file.txt", "outside content");
        fs::create_directories(outside + "/Folder");
        WriteHostFile(ImagePath(image, "Real/file.txt"), "inside content");
        WriteHostFile(ImagePath(image, "Real/Sub/deep.txt"), "deep content");
        WriteHostFile(ImagePath(image, "MiXed/Name.txt"), "mixed content");
        WriteHostFile(ImagePath(image, "Data/new.txt"), "new content");
        root = fs::canonical(image.root).string();
    }
    void TearDown() override {
        fs::remove_all(image.root);
        fs::remove_all(outside);
    }

    void Link(const std::string& relative, const std::string& target) const {
        fs::path at(ImagePath(image, relative));
        fs::create_directories(at.parent_path());
        fs::create_symlink(target, at);
    }

    // Every name below the outside folder with what it holds, to see that nothing changed there.
    std::map<std::string, std::string> OutsideTree() const {
        std::map<std::string, std::string> tree;
        for (const auto& entry : fs::recursive_directory_iterator(outside)) {
            std::string name = entry.path().string().substr(outside.size());
            if (entry.is_symlink()) {
                tree[name] = "link " + fs::read_symlink(entry.path()).string();
            } else if (entry.is_regular_file()) {
                tree[name] = "file " + ReadHostFile(entry.path().string()) + " links " +
                             std::to_string(fs::hard_link_count(entry.path()));
            } else {
                tree[name] = "folder";
            }
        }
        return tree;
    }

    TestImage image;
    std::string outside;
    std::string root; // the image's real path, where every walk starts
};

std::string Shown(const wchar_t* path) {
    return fs::path(path).string();
}

TEST_F(ImageLinks, WalkResolvesLinksBeneathTheImage) {
    Link("AbsLink", "/Real");
    Link("Rel/Link", "../Real");
    Link("Up", "../../escape/file.txt");
    Link("UpTwice", "Real/../../file.txt");
    Link("Abs", outside + "/file.txt");
    Link("LoopA", "LoopB");
    Link("LoopB", "/LoopA");
    Link("CaseLink", "/mixed");
    Link("Dangling", "/Nowhere/x");
    Link("Real/last.lnk", "/Real/file.txt");
    Link("Real/Sub/Parent", "..");
    Link("Chain", "AbsLink/Sub");
    Link("Real/Sub/deep.lnk", "../../Real/Sub/deep.txt");

    struct Case {
        const wchar_t* path;
        FinalLink final;
        const char* host; // below the image's real path; nullptr: not resolved
        PlatformError problem;
        bool exists;
        bool missingBehindLink;
    };
    const PlatformError none = PlatformError::None;
    const Case cases[] = {
        // A link with an absolute target is taken from the image's root, a relative one from
        // its own folder.
        {L"C:\\AbsLink\\file.txt", FinalLink::Follow, "/Real/file.txt", none, true, false},
        {L"C:\\Rel\\Link\\file.txt", FinalLink::Follow, "/Real/file.txt", none, true, false},
        {L"C:\\Real\\Sub\\deep.lnk", FinalLink::Follow, "/Real/Sub/deep.txt", none, true, false},
        // ".." climbs the folders the walk reached, never above the image's root.
        {L"C:\\Real\\Sub\\Parent\\file.txt", FinalLink::Follow, "/Real/file.txt", none, true,
         false},
        {L"C:\\Up", FinalLink::Follow, nullptr, PlatformError::LeadsOutside, false, false},
        {L"C:\\UpTwice", FinalLink::Follow, nullptr, PlatformError::LeadsOutside, false, false},
        // A host path outside the image, written as an absolute target, is a path of the image.
        {L"C:\\Abs", FinalLink::Follow, nullptr, none, false, true},
        {L"C:\\LoopA\\x", FinalLink::Follow, nullptr, PlatformError::NotFound, false, false},
        {L"C:\\caselink\\NAME.TXT", FinalLink::Follow, "/MiXed/Name.txt", none, true, false},
        {L"C:\\Dangling", FinalLink::Follow, "/Nowhere/x", none, false, true},
        {L"C:\\Dangling\\log.txt", FinalLink::Keep, "/Nowhere/x/log.txt", none, false, true},
        {L"C:\\Chain\\deep.txt", FinalLink::Follow, "/Real/Sub/deep.txt", none, true, false},
        // The last component: followed when reading, itself when writing.
        {L"C:\\Real\\last.lnk", FinalLink::Follow, "/Real/file.txt", none, true, false},
        {L"C:\\Real\\LAST.lnk", FinalLink::Keep, "/Real/last.lnk", none, true, false},
        {L"C:\\Dangling", FinalLink::Keep, "/Dangling", none, true, false},
        // A trailing separator names the folder behind the link.
        {L"C:\\AbsLink\\", FinalLink::Keep, "/Real/", none, true, false},
        // A missing part is kept as written, and may be created.
        {L"C:\\real\\New\\x.txt", FinalLink::Keep, "/Real/New/x.txt", none, false, false},
        {L"C:\\AbsLink\\new.txt", FinalLink::Keep, "/Real/new.txt", none, false, false},
    };
    for (const Case& c : cases) {
        ImageWalk walk = ResolveWindowsPath(c.path, c.final);
        std::string expected = c.host == nullptr ? std::string() : root + c.host;
        if (c.path == std::wstring(L"C:\\Abs")) {
            expected = root + outside + "/file.txt";
        }
        EXPECT_EQ(walk.host, expected) << Shown(c.path);
        EXPECT_EQ(walk.problem, c.problem) << Shown(c.path);
        EXPECT_EQ(walk.exists, c.exists) << Shown(c.path);
        EXPECT_EQ(walk.missingBehindLink, c.missingBehindLink) << Shown(c.path);
    }
}

// Each operation on a name that is a link: the link is replaced or refused, and what it points to
// (outside the image, or a file inside it) is never written.
TEST_F(ImageLinks, LinkAtTheNameIsReplacedOrRefused) {
    enum class Operation { Replace, Append, Truncate, Rename, Delete, MakeFolders };
    struct Case {
        const char* name;   // link made at this path of the image
        const char* target; // its target; "@" stands for the outside folder
        Operation operation;
        const wchar_t* path;
        bool succeeds;
        PlatformError error;
        const char* afterwards; // what the image holds at name afterwards: a file's content,
                                // "link" (unchanged) or "" (gone)
    };
    const Case cases[] = {
        {"Real/a.xml", "@/file.txt", Operation::Replace, L"C:\\Real\\a.xml", true,
         PlatformError::None, "new content"},
        {"Real/a.xml", "../../escape.txt", Operation::Replace, L"C:\\Real\\a.xml", true,
         PlatformError::None, "new content"},
        {"Real/c.log", "@/file.txt", Operation::Append, L"C:\\Real\\c.log", false,
         PlatformError::IsLink, "link"},
        {"Real/c.log", "/Real/file.txt", Operation::Append, L"C:\\Real\\c.log", false,
         PlatformError::IsLink, "link"},
        {"Real/d.txt", "@/file.txt", Operation::Truncate, L"C:\\Real\\d.txt", false,
         PlatformError::IsLink, "link"},
        {"Real/e.lnk", "@/file.txt", Operation::Rename, L"C:\\Real\\e.lnk", false,
         PlatformError::IsLink, "link"},
        {"Real/f.lnk", "@/file.txt", Operation::Delete, L"C:\\Real\\f.lnk", true,
         PlatformError::None, ""},
        {"Logs", "@/Folder", Operation::MakeFolders, L"C:\\Logs\\Sub", false,
         PlatformError::NotFound, "link"},
        {"Logs", "../../Folder", Operation::MakeFolders, L"C:\\Logs\\Sub", false,
         PlatformError::LeadsOutside, "link"},
        {"Logs", "@/Folder", Operation::Append, L"C:\\Logs\\Tilewright.log", false,
         PlatformError::NotFound, "link"},
        {"Shortcuts", "../../Folder", Operation::Rename, L"C:\\Shortcuts\\x.lnk", false,
         PlatformError::LeadsOutside, "link"},
    };
    for (const Case& c : cases) {
        std::string target = c.target[0] == '@' ? outside + (c.target + 1) : c.target;
        Link(c.name, target);
        std::map<std::string, std::string> before = OutsideTree();
        std::string inside = ReadHostFile(ImagePath(image, "Real/file.txt"));
        bool done = false;
        FileHandle file;
        switch (c.operation) {
        case Operation::Replace:
            done = ReplaceFileWithBytes(c.path, "new content");
            break;
        case Operation::Append:
        case Operation::Truncate:
            done = OpenFile(c.path,
                            c.operation == Operation::Append ? FileMode::AppendOrCreate
                                                             : FileMode::CreateOrTruncate,
                            file);
            if (done) {
                WriteToFile(file, "written", 7);
                CloseFile(file);
            }
            break;
        case Operation::Rename:
            done = RenameFileNoReplace(c.path, L"C:\\Real\\renamed.lnk");
            break;
        case Operation::Delete:
            done = DeleteFileAt(c.path);
            break;
        case Operation::MakeFolders:
            done = CreateFolderTree(c.path);
            break;
        }
        std::string shown = std::string(c.name) + " -> " + target;
        EXPECT_EQ(done, c.succeeds) << shown;
        if (!c.succeeds) {
            EXPECT_EQ(LastPlatformError(), c.error) << shown;
        }
        EXPECT_EQ(OutsideTree(), before) << shown;
        EXPECT_EQ(ReadHostFile(ImagePath(image, "Real/file.txt")), inside) << shown;
        fs::path at(ImagePath(image, c.name));
        std::string afterwards = std::string(c.afterwards);
        if (afterwards.empty()) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << shown;
        } else if (afterwards == "link") {
            EXPECT_TRUE(fs::is_symlink(at)) << shown;
        } else {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at))) << shown;
            EXPECT_EQ(ReadHostFile(at.string()), afterwards) << shown;
        }
        EXPECT_FALSE(fs::exists(ImagePath(image, "Real/renamed.lnk"))) << shown;
        fs::remove_all(at);
    }
    // Nothing was made where a dangling link points, in the image or outside.
    EXPECT_FALSE(fs::exists(ImagePath(image, "Folder")));
    EXPECT_FALSE(fs::exists(root + outside));
}

TEST_F(ImageLinks, AFileWithASecondNameIsNotAppendedTo) {
    WriteHostFile(ImagePath(image, "Logs/Tilewright.log"), "old lines\r\n");
    fs::create_hard_link(ImagePath(image, "Logs/Tilewright.log"), outside + "/second.log");
    FileHandle file;
    EXPECT_FALSE(OpenFile(L"C:\\Logs\\Tilewright.log", FileMode::AppendOrCreate, file));
    EXPECT_EQ(LastPlatformError(), PlatformError::ExtraName);
    EXPECT_EQ(ReadHostFile(outside + "/second.log"), "old lines\r\n");
    // With one name again it is appended to as before.
    fs::remove(outside + "/second.log");
    ASSERT_TRUE(OpenFile(L"C:\\Logs\\Tilewright.log", FileMode::AppendOrCreate, file));
    EXPECT_TRUE(WriteToFile(file, "more\r\n", 6));
    EXPECT_TRUE(CloseFile(file));
    EXPECT_EQ(ReadHostFile(ImagePath(image, "Logs/Tilewright.log")), "old lines\r\nmore\r\n");
}

// The log's first append walks its path; the next appends to the same path open it again from
// the image's root without a walk. Whatever is put on the path in between, they never reach a
// file outside the image, a link at the name, a file with a second name or a read-only file.
TEST_F(ImageLinks, LaterAppendsToTheSamePathStayBeneathTheImage) {
    WriteHostFile(outside + "/Tilewright.log", "outside log\r\n");
    struct Case {
        const char* name;
        void (*change)(const std::string& logs, const std::string& away);
        PlatformError refusal; // None: the append succeeds, inside the image
    };
    const Case cases[] = {
        {"folder swapped for a link out",
         [](const std::string& logs, const std::string& away) {
             fs::rename(logs, logs + ".old");
             fs::create_symlink(away, logs);
         },
         PlatformError::NotFound},
        {"folder swapped for a link inside",
         [](const std::string& logs, const std::string&) {
             fs::rename(logs, logs + ".old");
             fs::create_symlink("/Logs.old", logs);
         },
         PlatformError::None},
        {"name swapped for a link out",
         [](const std::string& logs, const std::string& away) {
             fs::remove(logs + "/Tilewright.log");
             fs::create_symlink(away + "/Tilewright.log", logs + "/Tilewright.log");
         },
         PlatformError::IsLink},
        {"second name given",
         [](const std::string& logs, const std::string& away) {
             fs::create_hard_link(logs + "/Tilewright.log", away + "/second.log");
         },
         PlatformError::ExtraName},
        {"made read-only",
         [](const std::string& logs, const std::string&) {
             fs::permissions(logs + "/Tilewright.log",
                             fs::perms::owner_write | fs::perms::group_write |
                                 fs::perms::others_write,
                             fs::perm_options::remove);
         },
         PlatformError::AccessDenied},
    };
    for (const Case& c : cases) {
        fs::remove_all(ImagePath(image, "Logs"));
        fs::remove_all(ImagePath(image, "Logs.old"));
        fs::remove(outside + "/second.log");
        WriteHostFile(ImagePath(image, "Logs/Tilewright.log"), "first\r\n");
        FileHandle file;
        ASSERT_TRUE(OpenFile(L"C:\\Logs\\Tilewright.log", FileMode::AppendOrCreate, file));
        ASSERT_TRUE(CloseFile(file));
        std::map<std::string, std::string> before = OutsideTree();
        c.change(ImagePath(image, "Logs"), outside);
        bool opened = OpenFile(L"C:\\Logs\\Tilewright.log", FileMode::AppendOrCreate, file);
        if (opened) {
            EXPECT_TRUE(WriteToFile(file, "next\r\n", 6)) << c.name;
            EXPECT_TRUE(CloseFile(file)) << c.name;
            EXPECT_EQ(ReadHostFile(ImagePath(image, "Logs.old/Tilewright.log")),
                      "first\r\nnext\r\n")
                << c.name;
        }
        EXPECT_EQ(opened, c.refusal == PlatformError::None) << c.name;
        if (!opened) {
            EXPECT_EQ(LastPlatformError(), c.refusal) << c.name;
        }
        std::map<std::string, std::string> after = OutsideTree();
        if (c.refusal == PlatformError::ExtraName) {
            after.erase("/second.log");
            before.erase("/second.log");
        }
        EXPECT_EQ(after, before) << c.name;
    }
}

// A description file asked for one key after another is walked once; when its folder is then
// swapped for a link out of the image, the next key is not read from the file out there.
TEST_F(ImageLinks, LaterProfileReadsStayBeneathTheImage) {
    WriteHostFile(ImagePath(image, "Tiles/A.ini"), "[S]\r\nK=inside\r\n");
    WriteHostFile(outside + "/A.ini", "[S]\r\nK=outside content\r\n");
    EXPECT_EQ(ReadProfileString(L"C:\\Tiles\\A.ini", L"S", L"K"), L"inside");
    fs::rename(ImagePath(image, "Tiles"), ImagePath(image, "Tiles.old"));
    fs::create_symlink(outside, ImagePath(image, "Tiles"));
    EXPECT_EQ(ReadProfileString(L"C:\\Tiles\\A.ini", L"S", L"K"), L"");
    // Through a link that stays inside, the file is read again.
    fs::remove(ImagePath(image, "Tiles"));
    fs::create_symlink("/Tiles.old", ImagePath(image, "Tiles"));
    EXPECT_EQ(ReadProfileString(L"C:\\Tiles\\A.ini", L"S", L"K"), L"inside");
}

// A link put on a host path after its walk (here: made before the call, on a path the walk never
// gave) is not followed, so it cannot lead an open out of the image, nor elsewhere inside it; paths
// outside the image open as on the host.
TEST_F(ImageLinks, OpensOfWalkedPathsStayBeneathTheImage) {
    Link("Swapped", outside);
    Link("Climbing", "../../../../../../.." + outside);
    Link("Inside", "/Real");
    struct Case {
        std::string host;
        bool opens;
    };
    const Case cases[] = {
        {root + "/Swapped/file.txt", false}, {root + "/Climbing/file.txt", false},
        {root + "/Inside/file.txt", false},  {root + "/Real/file.txt", true},
        {outside + "/file.txt", true},
    };
    for (const Case& c : cases) {
        int descriptor = OpenWalkedPath(c.host, O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(descriptor >= 0, c.opens) << c.host;
        if (descriptor >= 0) {
            char first = 0;
            EXPECT_EQ(::read(descriptor, &first, 1), 1);
            EXPECT_EQ(first, c.host.rfind(outside, 0) == 0 ? 'o' : 'i') << c.host;
            ::close(descriptor);
        }
    }
}

// Folders reached through links that stay inside the image work as the folders themselves.
TEST_F(ImageLinks, FoldersBehindInsideLinksWorkAsThemselves) {
    const char* targets[] = {"/Real", "Real", "./Real/Sub/.."};
    for (const char* target : targets) {
        Link("Via", target);
        EXPECT_TRUE(IsFolder(L"C:\\via")) << target;
        EXPECT_EQ(ListMatchingNames(L"C:\\Via\\*.txt"), std::vector<std::wstring>{L"file.txt"})
            << target;
        FileHandle file;
        ASSERT_TRUE(OpenFile(L"C:\\Via\\made.log", FileMode::AppendOrCreate, file)) << target;
        EXPECT_TRUE(WriteToFile(file, "line", 4));
        EXPECT_TRUE(CloseFile(file));
        EXPECT_TRUE(RenameFileNoReplace(L"C:\\Via\\made.log", L"C:\\Via\\Moved.log")) << target;
        EXPECT_EQ(ReadHostFile(ImagePath(image, "Real/Moved.log")), "line") << target;
        EXPECT_TRUE(ReplaceFileWithBytes(L"C:\\Via\\Moved.log", "new content")) << target;
        EXPECT_EQ(ReadHostFile(ImagePath(image, "Real/Moved.log")), "new content") << target;
        EXPECT_TRUE(DeleteFileAt(L"C:\\Via\\moved.log")) << target;
        EXPECT_TRUE(CreateFolderTree(L"C:\\Via\\A\\B")) << target;
        EXPECT_TRUE(fs::is_directory(ImagePath(image, "Real/A/B"))) << target;
        fs::remove_all(ImagePath(image, "Real/A"));
        fs::remove(ImagePath(image, "Via"));
    }
}

// The image folder itself may be named through a link: its real path is the root of every walk,
// and an absolute link inside leads to the image, not to the folder holding the link.
TEST_F(ImageLinks, ImageNamedThroughALink) {
    std::string named = image.root + "-named";
    fs::create_directory_symlink(image.root, named);
    UseStandIn(named, "");
    Link("AbsLink", "/Real");
    EXPECT_EQ(HostPathOf(L"C:\\AbsLink\\file.txt"), root + "/Real/file.txt");
    std::string host;
    struct stat info;
    EXPECT_TRUE(StatWindowsPath(L"C:\\Real\\Sub\\deep.txt", host, info));
    EXPECT_EQ(host, root + "/Real/Sub/deep.txt");
    fs::remove(named);
}

} // namespace
