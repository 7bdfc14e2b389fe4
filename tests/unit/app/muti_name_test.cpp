/*
 * Tests for the mode that renames a shortcut to the localised name its description file gives for
 * the German interface language, then rewrites the registry values below the Start layout key that
 * named the old path. Each test writes description files under C:\Tiles, shortcuts and a registry
 * file into a fresh image. It runs the mode once or more through DetectMutiNames, then checks the
 * shortcuts on disk, the values read back and the log after the mode's heading. FoundLines and
 * SuccessLines rebuild the lines that one file and one changed value log, so any change to the
 * mode's wording must be made there too. Files are taken one after the other, each seeing the
 * shortcuts and values as the ones before it left them, and several tests rely on that order.
 */
#include "app/muti_name.h"

#include "app/exit_codes.h"
#include "base/log_file.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/windows_limits.h"
#include "registry_fixture.h"
#include "shortcuts/svden_tree.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

// The tail of every "Refused localised name" line. ModeLog results are compared whole, so this
// must match the mode's text byte for byte.
const std::string RefusedNameReason =
    ": a file name may not be . or .., nor hold a folder, a drive, a control character or any of "
    "\\ / : * ? \" < > |";

// Every run logs this first. Only the first copy is stripped by ModeLog, so expectations for a
// second run in the same image hold it again between the two runs' lines.
const std::string ModeHeading = "\n====== Detect Muti Name ======\n";

// Runs the mode: 1 when it ended with exit code 0, else 0.
int DetectMutiNames(TestImage& image) {
    // Any exit code other than ExitSuccess, whatever failure it stands for, collapses to 0, so the
    // tests can only tell success from failure.
    return RunMutiNameMode(image.settings, image.config, image.log) == ExitSuccess ? 1 : 0;
}

// The log of the run after the mode's heading.
std::string ModeLog(const TestImage& image) {
    // The timestamps are dropped first, so the log can be compared with fixed strings.
    std::string log = LogWithoutTimestamps(image);
    EXPECT_EQ(log.compare(0, ModeHeading.size(), ModeHeading), 0) << log;
    // A log that does not open with the heading is flagged above but still returned whole, so the
    // comparison that follows shows what the run wrote instead.
    return log.substr(log.compare(0, ModeHeading.size(), ModeHeading) == 0 ? ModeHeading.size()
                                                                           : 0);
}

// A fresh image whose user-interface language is German (de-DE).
class DetectMutiNamesTest : public ::testing::Test {
  protected:
    // Under POSIX, LC_ALL and LC_MESSAGES outrank LANG. They are cleared so that the de_DE.UTF-8
    // set below decides the language, and not whatever the shell running the tests holds.
    void SetUp() override {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "de_DE.UTF-8", 1);
        // The image is made only after the environment is set, so it is built under the German
        // setting.
        image = MakeModeTestImage();
    }

    // A description file in C:\Tiles.
    void WriteTile(const std::string& name, const std::string& tileInfo,
                   const std::string& mutiNames) {
        // Writes CRLF lines: the [TileInfo] section with Type=Desktop and the caller's lines, then
        // the [MutiName] section. Callers pass several lines already joined by "\r\n" and leave
        // off the last line end, which is added here.
        WriteHostFile(ImagePath(image, "Tiles/" + name), "[TileInfo]\r\nType=Desktop\r\n" +
                                                             tileInfo + "\r\n[MutiName]\r\n" +
                                                             mutiNames + "\r\n");
    }

    // A shortcut-enabled description file for the shortcut at path with a German name.
    void WriteMutiTile(const std::string& name, const std::string& path,
                       const std::string& germanName) {
        // The en-US line stands beside de-DE, so a test passes only if the mode picks the entry
        // for the German interface and not just the first one listed.
        WriteTile(name, "SupportMuti=TRUE\r\nAppIdOrPath=" + path,
                  "en-US=English\r\nde-DE=" + germanName);
    }

    std::string Shortcut(const std::string& relative) {
        // Paths are host paths inside the image; relative uses forward slashes, and the image's
        // C:\Users\Public\Desktop maps onto this folder.
        return ImagePath(image, "Users/Public/Desktop/" + relative);
    }

    // Tests that loop over cases assign a new image to this field per case.
    TestImage image;
};

std::wstring WideOf(const std::string& ascii) {
    // Each byte becomes one wide character, so the result equals the text only when it is ASCII,
    // as every path passed here is.
    return std::wstring(ascii.begin(), ascii.end());
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    // Lists the entries as the host spells them, which lets a test see that a rename that only
    // changed letter case left exactly one file.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted so that the comparison does not depend on the order the host returns entries in.
    std::sort(names.begin(), names.end());
    return names;
}

// The line of a run that found nothing to change.
const std::string NothingToChange =
    "Nothing to change: no shortcut to rename and no registry value to follow.\n";

// The lines a description file gets up to the existence test of its shortcut.
std::string FoundLines(const std::string& iniName, const std::string& shortcut, bool exists) {
    // Every file whose SupportMuti is on logs these lines, up to whether its shortcut exists. For
    // example, FoundLines("foo.ini", "C:\\X.lnk", false) gives "\nFound ini :
    // C:\\Tiles\\foo.ini\nSupportMuti = TRUE\nPrepare to search : C:\\X.lnk\nResult : The
    // AppIdOrPath is not exist\n". Files with the key off log only the first line and "SupportMuti
    // = FALSE".
    return "\nFound ini : C:\\Tiles\\" + iniName +
           "\nSupportMuti = TRUE\nPrepare to search : " + shortcut +
           (exists ? "\nResult : The AppIdOrPath is exist\n"
                   : "\nResult : The AppIdOrPath is not exist\n");
}

// The success lines of one value (paths in ASCII); the first names two paths of up to 259
// characters and is cut to the message buffer by the log writer.
std::string SuccessLines(const std::string& oldPath, const std::string& newPath,
                         const std::string& keyBelowStartLayout) {
    // The paths passed here are ASCII, so byte and character counts agree when the line is cut to
    // MessageBufferChars.
    std::string modified = "Modify registry succeeded:[" + oldPath + "] -> [" + newPath + "]";
    // The key line is the machine hive, then StartLayoutKey, the key below it and a closing
    // backslash. Only the first line is cut; this one is not.
    return modified.substr(0, MessageBufferChars) + "\n" +
           "  --- Active key = [HKEY_LOCAL_MACHINE\\" + Utf8FromWide(StartLayoutKey) +
           keyBelowStartLayout + "\\]\n";
}

TEST_F(DetectMutiNamesTest, RenamesTheShortcutAndEveryRegistryValueThatNamedIt) {
    // The values below show which of them follow the rename. Letter case of the stored path does
    // not matter (Tile1, Tile3) but the whole text must match, not a prefix (Tile2). An
    // expand-string keeps its type. A value held directly by SquareTiles, a multi-string and
    // values named AppId all keep the old path.
    const std::wstring oldPath = L"C:\\Users\\Public\\Desktop\\Foo.lnk";
    const std::wstring newPath = L"C:\\Users\\Public\\Desktop\\Bar.lnk";
    WriteHostFile(Shortcut("Foo.lnk"), "shortcut");
    WriteMutiTile("foo.ini", "C:\\Users\\Public\\Desktop\\Foo.lnk", "Bar");
    // Keys in name order, so that every way of enumerating subkeys visits them alike.
    WriteStartLayoutRegistry(
        image.registry,
        {
            {L"Extra", {}},
            {L"Extra\\Deeper", {}},
            {L"Extra\\Deeper\\Deepest", {{L"AppIdOrPath", RegistryTypeString, oldPath}}},
            {L"SquareTiles", {{L"AppIdOrPath", RegistryTypeString, oldPath}}},
            {L"SquareTiles\\SquareOrDesktopTile1",
             {{L"AppIdOrPath", RegistryTypeString, L"c:\\users\\public\\desktop\\foo.lnk"}}},
            {L"SquareTiles\\SquareOrDesktopTile2",
             {{L"AppIdOrPath", RegistryTypeString, L"C:\\Users\\Public\\Desktop\\Foo.lnk2"}}},
            {L"SquareTiles\\SquareOrDesktopTile3",
             {{L"AppIdOrPath", RegistryTypeExpandString, L"C:\\USERS\\PUBLIC\\DESKTOP\\FOO.LNK"}}},
            // A multi-string is never overwritten by one path: its other strings would be lost.
            {L"SquareTiles\\SquareOrDesktopTile4",
             {{L"AppIdOrPath", RegistryTypeMultiString,
               oldPath + L'\0' + L"C:\\Other.lnk" + L'\0'}}},
            {L"SquareTiles\\SquareTile1", {{L"AppId", RegistryTypeString, oldPath}}},
            {L"WideTiles", {}},
            {L"WideTiles\\WideTile1", {{L"AppId", RegistryTypeString, oldPath}}},
        });

    // One run renames Foo.lnk to Bar.lnk, the German name from the description, in the shortcut's
    // own folder.
    EXPECT_EQ(DetectMutiNames(image), 1);

    EXPECT_FALSE(HostFileExists(Shortcut("Foo.lnk")));
    EXPECT_EQ(ReadHostFile(Shortcut("Bar.lnk")), "shortcut");
    struct Expected {
        const wchar_t* key;
        const wchar_t* name;
        std::uint32_t type;
        std::wstring text;
    };
    // Each entry is checked for presence, type and text. The type checks show that no value was
    // rewritten as another type.
    const Expected values[] = {
        {L"Extra\\Deeper\\Deepest", L"AppIdOrPath", RegistryTypeString, newPath},
        {L"SquareTiles", L"AppIdOrPath", RegistryTypeString, oldPath},
        {L"SquareTiles\\SquareOrDesktopTile1", L"AppIdOrPath", RegistryTypeString, newPath},
        {L"SquareTiles\\SquareOrDesktopTile2", L"AppIdOrPath", RegistryTypeString,
         L"C:\\Users\\Public\\Desktop\\Foo.lnk2"},
        {L"SquareTiles\\SquareOrDesktopTile3", L"AppIdOrPath", RegistryTypeExpandString, newPath},
        {L"SquareTiles\\SquareOrDesktopTile4", L"AppIdOrPath", RegistryTypeMultiString, oldPath},
        {L"SquareTiles\\SquareTile1", L"AppId", RegistryTypeString, oldPath},
        {L"WideTiles\\WideTile1", L"AppId", RegistryTypeString, oldPath},
    };
    for (const Expected& expected : values) {
        RegistryValueRead read = ReadStartLayoutValue(expected.key, expected.name);
        ASSERT_TRUE(read.found) << Utf8FromWide(expected.key);
        EXPECT_EQ(read.type, expected.type) << Utf8FromWide(expected.key);
        EXPECT_EQ(read.text, expected.text) << Utf8FromWide(expected.key);
    }
    const std::string oldText = Utf8FromWide(oldPath);
    const std::string newText = Utf8FromWide(newPath);
    // Only the three values that changed are logged, in the walk's key order. Each line names the
    // paths as the description spells them, not as the value stored them.
    const std::string firstRun =
        FoundLines("foo.ini", oldText, true) +
        SuccessLines(oldText, newText, "Extra\\Deeper\\Deepest") +
        SuccessLines(oldText, newText, "SquareTiles\\SquareOrDesktopTile1") +
        SuccessLines(oldText, newText, "SquareTiles\\SquareOrDesktopTile3");
    EXPECT_EQ(ModeLog(image), firstRun);

    // A second run finds the old shortcut gone and changes nothing.
    const std::string registryAfterFirstRun = ReadHostFile(image.registry);
    // The second run must leave the registry file byte for byte as the first left it.
    EXPECT_EQ(DetectMutiNames(image), 1);
    EXPECT_EQ(ReadHostFile(image.registry), registryAfterFirstRun);
    EXPECT_EQ(ReadHostFile(Shortcut("Bar.lnk")), "shortcut");
    // With the old shortcut gone, the file logs "not exist" and the run ends with the
    // nothing-to-change line.
    EXPECT_EQ(ModeLog(image),
              firstRun + ModeHeading + FoundLines("foo.ini", oldText, false) + NothingToChange);
}

// b.ini asks for Baz.lnk, but by its turn Foo.lnk has become Bar.lnk, so nothing is renamed twice.
TEST_F(DetectMutiNamesTest, ALaterFileNamingARenamedShortcutFindsItGone) {
    // Both files name the same shortcut: the first renames it, the second sees it gone, as when
    // the files were handled one after the other on the disk.
    const std::string oldText = "C:\\Users\\Public\\Desktop\\Foo.lnk";
    WriteHostFile(Shortcut("Foo.lnk"), "shortcut");
    WriteMutiTile("a.ini", oldText, "Bar");
    WriteMutiTile("b.ini", oldText, "Baz");
    WriteStartLayoutRegistry(
        image.registry,
        {{L"SquareTiles", {}},
         {L"SquareTiles\\SquareOrDesktopTile1",
          {{L"AppIdOrPath", RegistryTypeString, L"C:\\Users\\Public\\Desktop\\Foo.lnk"}}}});

    EXPECT_EQ(DetectMutiNames(image), 1);

    EXPECT_EQ(ReadHostFile(Shortcut("Bar.lnk")), "shortcut");
    // No Baz.lnk exists: the second file's rename was never attempted.
    EXPECT_FALSE(HostFileExists(Shortcut("Baz.lnk")));
    const std::string newText = "C:\\Users\\Public\\Desktop\\Bar.lnk";
    // The run made a change, so the log does not end with the nothing-to-change line even though
    // b.ini found nothing.
    EXPECT_EQ(ModeLog(image),
              FoundLines("a.ini", oldText, true) +
                  SuccessLines(oldText, newText, "SquareTiles\\SquareOrDesktopTile1") +
                  FoundLines("b.ini", oldText, false));
}

// Only Bar.lnk exists, as an interrupted earlier run would leave it, and the registry still names
// Foo.lnk.
TEST_F(DetectMutiNamesTest, ARunStoppedAfterTheRenameIsCompletedByTheNext) {
    // An earlier run renamed Foo.lnk to Bar.lnk and was stopped before the registry followed.
    const std::wstring oldPath = L"C:\\Users\\Public\\Desktop\\Foo.lnk";
    const std::wstring newPath = L"C:\\Users\\Public\\Desktop\\Bar.lnk";
    WriteHostFile(Shortcut("Bar.lnk"), "shortcut");
    WriteMutiTile("foo.ini", "C:\\Users\\Public\\Desktop\\Foo.lnk", "Bar");
    WriteStartLayoutRegistry(image.registry, {{L"SquareTiles", {}},
                                              {L"SquareTiles\\SquareOrDesktopTile1",
                                               {{L"AppIdOrPath", RegistryTypeString, oldPath}}}});

    EXPECT_EQ(DetectMutiNames(image), 1);

    // The shortcut is reported missing, yet the value is rewritten because a file of the new name
    // is present.
    EXPECT_EQ(ReadStartLayoutValue(L"SquareTiles\\SquareOrDesktopTile1", L"AppIdOrPath").text,
              newPath);
    const std::string oldText = Utf8FromWide(oldPath);
    EXPECT_EQ(ModeLog(image), FoundLines("foo.ini", oldText, false) +
                                  SuccessLines(oldText, Utf8FromWide(newPath),
                                               "SquareTiles\\SquareOrDesktopTile1"));
}

// Eight description files, each pointing at its own shortcut under C:\Missing. Files with
// detection on therefore log "not exist" and change nothing, so every case shows up only in the
// log.
TEST_F(DetectMutiNamesTest, OnlyTheSpellingsOfTrueTurnTheDetectionOn) {
    struct Case {
        const char* iniName;
        const char* supportMuti; // nullptr: no such key
        bool on;
    };
    // Only the three spellings of "true" turn detection on; "yes", "1", an empty value, a missing
    // key and "TRUE1" leave it off.
    const Case cases[] = {
        {"a.ini", "true", true},   {"b.ini", "True", true},   {"c.ini", "TRUE", true},
        {"d.ini", "yes", false},   {"e.ini", "1", false},     {"f.ini", "", false},
        {"g.ini", nullptr, false}, {"h.ini", "TRUE1", false},
    };
    std::string expected;
    for (const Case& c : cases) {
        std::string tileInfo = "AppIdOrPath=C:\\Missing\\" + std::string(c.iniName) + ".lnk";
        // A null value leaves the key out of the file entirely, which differs from an empty value.
        if (c.supportMuti != nullptr) {
            tileInfo += "\r\nSupportMuti=" + std::string(c.supportMuti);
        }
        WriteTile(c.iniName, tileInfo, "de-DE=Bar");
        // The expected log is built in the order the cases are written, which is the order the
        // files a.ini to h.ini are taken in.
        expected +=
            c.on ? FoundLines(c.iniName, "C:\\Missing\\" + std::string(c.iniName) + ".lnk", false)
                 : "\nFound ini : C:\\Tiles\\" + std::string(c.iniName) + "\nSupportMuti = FALSE\n";
    }
    // A file that is no description at all reads like one without the key.
    WriteHostFile(ImagePath(image, "Tiles/i.ini"), "");
    // An empty .ini file is still listed and logged as having detection off.
    expected += "\nFound ini : C:\\Tiles\\i.ini\nSupportMuti = FALSE\n";
    // A file not ending in .ini is not listed at all, even though its content would turn detection
    // on.
    WriteHostFile(ImagePath(image, "Tiles/notes.txt"), "[TileInfo]\r\nSupportMuti=TRUE\r\n");

    EXPECT_EQ(DetectMutiNames(image), 1);

    // Nothing was renamed or rewritten, so the log ends with the nothing-to-change line.
    EXPECT_EQ(ModeLog(image), expected + NothingToChange);
}

TEST_F(DetectMutiNamesTest, AShortcutWithoutANameForTheLanguageKeepsItsName) {
    WriteHostFile(Shortcut("Foo.lnk"), "shortcut");
    // There are names for en-US, fr-FR and de-AT but none for de-DE. The German interface does not
    // fall back to the Austrian entry, so the shortcut keeps its name.
    WriteTile("foo.ini", "SupportMuti=TRUE\r\nAppIdOrPath=C:\\Users\\Public\\Desktop\\Foo.lnk",
              "en-US=Bar\r\nfr-FR=Barre\r\nde-AT=Balken");
    WriteStartLayoutRegistry(
        image.registry,
        {{L"SquareTiles", {}},
         {L"SquareTiles\\SquareOrDesktopTile1",
          {{L"AppIdOrPath", RegistryTypeString, L"C:\\Users\\Public\\Desktop\\Foo.lnk"}}}});
    const std::string registryBefore = ReadHostFile(image.registry);

    EXPECT_EQ(DetectMutiNames(image), 1);

    EXPECT_EQ(ReadHostFile(Shortcut("Foo.lnk")), "shortcut");
    EXPECT_EQ(ReadHostFile(image.registry), registryBefore);
    // The shortcut exists, but with no name to give it neither the file nor the registry is
    // touched.
    EXPECT_EQ(ModeLog(image),
              FoundLines("foo.ini", "C:\\Users\\Public\\Desktop\\Foo.lnk", true) + NothingToChange);
}

// When a file of the new name is already present, both files stay as they are with their contents,
// and the registry value is still moved to the new name.
TEST_F(DetectMutiNamesTest, AFileOfTheNewNameStaysAndTheRegistryNamesIt) {
    WriteHostFile(Shortcut("Foo.lnk"), "old shortcut");
    WriteHostFile(Shortcut("Bar.lnk"), "present shortcut");
    WriteMutiTile("foo.ini", "C:\\Users\\Public\\Desktop\\Foo.lnk", "Bar");
    WriteStartLayoutRegistry(
        image.registry,
        {{L"SquareTiles", {}},
         {L"SquareTiles\\SquareOrDesktopTile1",
          {{L"AppIdOrPath", RegistryTypeString, L"C:\\Users\\Public\\Desktop\\Foo.lnk"}}}});

    EXPECT_EQ(DetectMutiNames(image), 1);

    EXPECT_EQ(ReadHostFile(Shortcut("Foo.lnk")), "old shortcut");
    EXPECT_EQ(ReadHostFile(Shortcut("Bar.lnk")), "present shortcut");
    // The value now names Bar.lnk although Foo.lnk was not renamed.
    EXPECT_EQ(ReadStartLayoutValue(L"SquareTiles\\SquareOrDesktopTile1", L"AppIdOrPath").text,
              L"C:\\Users\\Public\\Desktop\\Bar.lnk");
    EXPECT_EQ(ModeLog(image), FoundLines("foo.ini", "C:\\Users\\Public\\Desktop\\Foo.lnk", true) +
                                  SuccessLines("C:\\Users\\Public\\Desktop\\Foo.lnk",
                                               "C:\\Users\\Public\\Desktop\\Bar.lnk",
                                               "SquareTiles\\SquareOrDesktopTile1"));
}

// The localised name equals the present one, so no rename happens. A value that spells the path in
// other letter case is still rewritten, to the spelling built from the description.
TEST_F(DetectMutiNamesTest, ANameEqualToThePresentOneRewritesTheValuesAsWritten) {
    WriteHostFile(Shortcut("Foo.lnk"), "shortcut");
    WriteMutiTile("foo.ini", "C:\\Users\\Public\\Desktop\\Foo.lnk", "Foo");
    WriteStartLayoutRegistry(
        image.registry,
        {{L"SquareTiles", {}},
         {L"SquareTiles\\SquareOrDesktopTile1",
          {{L"AppIdOrPath", RegistryTypeString, L"C:\\USERS\\Public\\Desktop\\foo.lnk"}}}});

    EXPECT_EQ(DetectMutiNames(image), 1);

    EXPECT_EQ(ReadHostFile(Shortcut("Foo.lnk")), "shortcut");
    EXPECT_EQ(ReadStartLayoutValue(L"SquareTiles\\SquareOrDesktopTile1", L"AppIdOrPath").text,
              L"C:\\Users\\Public\\Desktop\\Foo.lnk");
    // The success line names the same path on both sides of the arrow.
    EXPECT_EQ(ModeLog(image), FoundLines("foo.ini", "C:\\Users\\Public\\Desktop\\Foo.lnk", true) +
                                  SuccessLines("C:\\Users\\Public\\Desktop\\Foo.lnk",
                                               "C:\\Users\\Public\\Desktop\\Foo.lnk",
                                               "SquareTiles\\SquareOrDesktopTile1"));
}

// Sixteen names, each with a separator, a drive, a dot name, a wildcard, a quote or a control
// character. Each one is refused before any file or value changes, and the mode fails.
TEST_F(DetectMutiNamesTest, ANameThatWouldLeaveTheFolderIsRefused) {
    const std::vector<std::string> names = {
        "..\\Evil", "Sub\\Evil", "Sub/Evil", "..",  ".",   "C:Evil", "D:\\Evil", "a*b",
        "a?b",      "a\"b",      "a<b",      "a>b", "a|b", "a\tb",   "a\x01z",   "x\x1fz",
    };
    std::vector<RegFileKey> keys = {{L"SquareTiles", {}}};
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Numbering from 10 gives every case two digits, so r10.ini to r25.ini sort by name in the
        // same order the expected log is built in.
        std::string number = std::to_string(10 + i);
        std::string shortcut = "C:\\Users\\Public\\Desktop\\S" + number + ".lnk";
        WriteHostFile(Shortcut("S" + number + ".lnk"), "shortcut " + number);
        WriteMutiTile("r" + number + ".ini", shortcut, names[i]);
        std::wstring wideShortcut;
        // The conversion must succeed for the key to be written; the shortcut path is ASCII.
        ASSERT_TRUE(WideFromUtf8(shortcut.data(), shortcut.size(), wideShortcut));
        keys.push_back({L"SquareTiles\\SquareOrDesktopTile" + std::to_wstring(10 + i),
                        {{L"AppIdOrPath", RegistryTypeString, wideShortcut}}});
        expected += FoundLines("r" + number + ".ini", shortcut, true) + "Refused localised name [" +
                    names[i] + "] for C:\\Tiles\\r" + number + ".ini" + RefusedNameReason + "\n";
    }
    WriteStartLayoutRegistry(image.registry, keys);
    const std::string registryBefore = ReadHostFile(image.registry);

    // Even a single refusal would make the mode end with a failing exit code; here all sixteen are
    // refused.
    EXPECT_EQ(DetectMutiNames(image), 0);

    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string number = std::to_string(10 + i);
        EXPECT_EQ(ReadHostFile(Shortcut("S" + number + ".lnk")), "shortcut " + number);
    }
    // No shortcut was moved out of the desktop folder by a name such as "..\\Evil".
    EXPECT_FALSE(HostFileExists(ImagePath(image, "Users/Public/Evil.lnk")));
    // The registry file is unchanged byte for byte.
    EXPECT_EQ(ReadHostFile(image.registry), registryBefore);
    EXPECT_EQ(ModeLog(image), expected);
}

TEST_F(DetectMutiNamesTest, AFailedRenameLeavesTheRegistryAlone) {
    // 250 two-byte characters: the new path fits its 259 characters, but the name is longer
    // than the host's file system takes, so the rename fails without a file of that name.
    std::string longName;
    for (int i = 0; i < 250; ++i) {
        longName += "\xC3\xA9";
    }
    WriteHostFile(ImagePath(image, "S/Long.lnk"), "shortcut");
    // The shortcut sits in C:\S rather than on the desktop, to keep the new path within the 259
    // characters.
    WriteMutiTile("long.ini", "C:\\S\\Long.lnk", longName);
    WriteStartLayoutRegistry(image.registry,
                             {{L"SquareTiles", {}},
                              {L"SquareTiles\\SquareOrDesktopTile1",
                               {{L"AppIdOrPath", RegistryTypeString, L"C:\\S\\Long.lnk"}}}});
    const std::string registryBefore = ReadHostFile(image.registry);

    EXPECT_EQ(DetectMutiNames(image), 0);

    EXPECT_EQ(ReadHostFile(ImagePath(image, "S/Long.lnk")), "shortcut");
    EXPECT_EQ(ReadHostFile(image.registry), registryBefore);
    const std::string log = ModeLog(image);
    const std::string found = FoundLines("long.ini", "C:\\S\\Long.lnk", true);
    const std::string failure =
        "Rename failed:[C:\\S\\Long.lnk] -> [C:\\S\\" + longName + ".lnk]: ";
    const std::string unchanged = "; the registry is left unchanged\n";
    // The log must be the found lines and the rename failure up to the host's own reason, whose
    // wording is not fixed and is checked only loosely below.
    ASSERT_EQ(log.substr(0, found.size() + failure.size()), found + failure);
    std::string reason = log.substr(found.size() + failure.size());
    // The reason must be followed by the note that the registry was left alone.
    ASSERT_GE(reason.size(), unchanged.size());
    EXPECT_EQ(reason.substr(reason.size() - unchanged.size()), unchanged);
    reason.resize(reason.size() - unchanged.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    // A non-empty, single-line reason that is not the already-exists text shows that the failure
    // is not reported as a clash with an existing file.
    EXPECT_NE(reason, Utf8FromWide(PlatformErrorText(PlatformError::AlreadyExists)));
}

TEST_F(DetectMutiNamesTest, ANewPathLongerThanItsBufferIsRefused) {
    // A folder path of 244 characters: a name of 11 characters with ".lnk" fills the 259
    // characters, a name of 12 does not fit.
    const std::string folder(240, 'd');
    const std::string folderPath = "C:\\" + folder + "\\";
    WriteHostFile(ImagePath(image, folder + "/a.lnk"), "a");
    WriteHostFile(ImagePath(image, folder + "/b.lnk"), "b");
    WriteMutiTile("a.ini", folderPath + "a.lnk", "LongerName1");
    // The 12-character name gives 260 characters, one too many, so this rename is refused.
    WriteMutiTile("b.ini", folderPath + "b.lnk", "LongerName12");
    const std::wstring wideFolderPath(folderPath.begin(), folderPath.end());
    WriteStartLayoutRegistry(image.registry,
                             {{L"SquareTiles", {}},
                              {L"SquareTiles\\SquareOrDesktopTile1",
                               {{L"AppIdOrPath", RegistryTypeString, wideFolderPath + L"a.lnk"}}},
                              {L"SquareTiles\\SquareOrDesktopTile2",
                               {{L"AppIdOrPath", RegistryTypeString, wideFolderPath + L"b.lnk"}}}});

    // The first file's rename and registry change still stand, but the refusal of the second makes
    // the whole mode fail.
    EXPECT_EQ(DetectMutiNames(image), 0);

    EXPECT_EQ(ReadHostFile(ImagePath(image, folder + "/LongerName1.lnk")), "a");
    EXPECT_EQ(ReadHostFile(ImagePath(image, folder + "/b.lnk")), "b");
    EXPECT_EQ(ReadStartLayoutValue(L"SquareTiles\\SquareOrDesktopTile1", L"AppIdOrPath").text,
              wideFolderPath + L"LongerName1.lnk");
    EXPECT_EQ(ReadStartLayoutValue(L"SquareTiles\\SquareOrDesktopTile2", L"AppIdOrPath").text,
              wideFolderPath + L"b.lnk");
    // The refused path is logged in full, with the description that asked for it.
    EXPECT_EQ(ModeLog(image),
              FoundLines("a.ini", folderPath + "a.lnk", true) +
                  SuccessLines(folderPath + "a.lnk", folderPath + "LongerName1.lnk",
                               "SquareTiles\\SquareOrDesktopTile1") +
                  FoundLines("b.ini", folderPath + "b.lnk", true) + "Refused new path [" +
                  folderPath + "LongerName12.lnk] for C:\\Tiles\\b.ini: a path may hold at most " +
                  "259 characters\n");
}

// In all three cases the rename is made first, then the registry step fails. The mode fails, and
// the registry file is left as it was.
TEST_F(DetectMutiNamesTest, ARegistryThatCannotFollowTheRenameFailsTheMode) {
    // The shortcut is renamed all the same; the result tells that the registry did not follow.
    enum class Registry { WithoutStartLayoutKey, ReadOnly, None };
    // Both a registry without the SVDEn key and a missing registry file end at this one line.
    const std::string cannotOpen =
        "RegOpenKeyEx failed; key = [HKEY_LOCAL_MACHINE\\" + Utf8FromWide(StartLayoutKey) + "]\n";
    struct Case {
        const char* name;
        Registry registry;
        std::string logTail;
    };
    const Case cases[] = {
        {"no SVDEn key", Registry::WithoutStartLayoutKey, cannotOpen},
        {"read-only registry", Registry::ReadOnly,
         "Modify registry failed:[C:\\Users\\Public\\Desktop\\Foo.lnk] -> "
         "[C:\\Users\\Public\\Desktop\\Bar.lnk]: access denied\n  --- Active key = "
         "[HKEY_LOCAL_MACHINE\\" +
             Utf8FromWide(StartLayoutKey) + "SquareTiles\\SquareOrDesktopTile1\\]\n"},
        {"no registry at all", Registry::None, cannotOpen},
    };
    for (const Case& c : cases) {
        // A new image per case, since the fixture's image is removed at the end of each iteration.
        image = MakeModeTestImage();
        WriteHostFile(Shortcut("Foo.lnk"), "shortcut");
        WriteMutiTile("foo.ini", "C:\\Users\\Public\\Desktop\\Foo.lnk", "Bar");
        switch (c.registry) {
        case Registry::WithoutStartLayoutKey:
            WriteHostFile(image.registry, "Windows Registry Editor Version 5.00\r\n\r\n"
                                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft]\r\n");
            break;
        case Registry::ReadOnly:
            WriteStartLayoutRegistry(
                image.registry,
                {{L"SquareTiles", {}},
                 {L"SquareTiles\\SquareOrDesktopTile1",
                  {{L"AppIdOrPath", RegistryTypeString, L"C:\\Users\\Public\\Desktop\\Foo.lnk"}}}});
            // The registry can be read but not written, so the walk finds the value and only the
            // write fails.
            std::filesystem::permissions(image.registry, std::filesystem::perms::owner_read);
            break;
        case Registry::None:
            break;
        }
        const std::string registryBefore = ReadHostFile(image.registry);

        EXPECT_EQ(DetectMutiNames(image), 0) << c.name;

        // The shortcut carries its new name even though the registry did not follow.
        EXPECT_EQ(ReadHostFile(Shortcut("Bar.lnk")), "shortcut") << c.name;
        EXPECT_EQ(ReadHostFile(image.registry), registryBefore) << c.name;
        EXPECT_EQ(ModeLog(image),
                  FoundLines("foo.ini", "C:\\Users\\Public\\Desktop\\Foo.lnk", true) + c.logTail)
            << c.name;
        // Removes this case's whole image tree before the next case makes its own.
        std::filesystem::remove_all(image.root);
    }
}

TEST_F(DetectMutiNamesTest, AnIniPathLongerThanItsBufferIsRefused) {
    const std::string folder(245, 't');
    image.config.tilesDataPath = L"C:\\" + std::wstring(folder.begin(), folder.end());
    const std::string folderPath = "C:\\" + folder + "\\";
    // 3 + 245 + 1 + 10 = 259 characters: read; one more: refused.
    WriteHostFile(ImagePath(image, folder + "/abcdef.ini"), "[TileInfo]\r\n");
    WriteHostFile(ImagePath(image, folder + "/abcdefg.ini"), "[TileInfo]\r\nSupportMuti=TRUE\r\n");

    // A description file refused for its path length is logged but does not fail the mode.
    EXPECT_EQ(DetectMutiNames(image), 1);

    // The refused file is logged with "Refused ini" in place of its found lines, and nothing was
    // changed.
    EXPECT_EQ(ModeLog(image), "\nFound ini : " + folderPath +
                                  "abcdef.ini\nSupportMuti = FALSE\n\nRefused ini : " + folderPath +
                                  "abcdefg.ini: a path may hold at most 259 characters\n" +
                                  NothingToChange);
}

TEST_F(DetectMutiNamesTest, NoDescriptionFilesLogNothingButTheHeading) {
    // A .txt file is not a description file, so the run finds none.
    WriteHostFile(ImagePath(image, "Tiles/readme.txt"), "[TileInfo]\r\nSupportMuti=TRUE\r\n");
    EXPECT_EQ(DetectMutiNames(image), 1);
    // A tiles folder that does not exist is also a success with nothing found.
    image.config.tilesDataPath = L"C:\\Missing";
    EXPECT_EQ(DetectMutiNames(image), 1);
    // Each run logs its heading and nothing else, not even the nothing-to-change line.
    EXPECT_EQ(LogWithoutTimestamps(image), ModeHeading + ModeHeading);
}

// The registry below SVDEn as a rename follows it: keys the walk could not see are failures of
// every rename, and the files are taken one after the other, each seeing the shortcuts and the
// values as the files before it left them.
TEST_F(DetectMutiNamesTest, AKeyPathLongerThanItsBufferIsNotWalkedAndCountsAsAFailure) {
    // The Start layout key has 57 characters: a child of 200 fits with its backslash (258), its
    // own child Leaf does not (263).
    const std::wstring longName(200, L'k');
    // The 200-character key plus its backslash makes 258 characters with the Start layout key, so
    // its values are walked. Its child Leaf would make 263, so Leaf is not walked.
    const std::wstring oldPath = L"C:\\Users\\Public\\Desktop\\a.lnk";
    WriteHostFile(Shortcut("a.lnk"), "shortcut");
    WriteMutiTile("a.ini", Utf8FromWide(oldPath), "b");
    WriteStartLayoutRegistry(
        image.registry, {{longName, {}},
                         {longName + L"\\Leaf", {{L"AppIdOrPath", RegistryTypeString, oldPath}}},
                         {L"Short", {{L"AppIdOrPath", RegistryTypeString, oldPath}}}});

    // The key that was not walked may hold the old path: a failure.
    EXPECT_EQ(DetectMutiNames(image), 0);

    // Short is below the limit and follows the rename as usual.
    const std::string newText = "C:\\Users\\Public\\Desktop\\b.lnk";
    // The value under the unwalked key keeps the old path.
    EXPECT_EQ(ReadStartLayoutValue(longName + L"\\Leaf", L"AppIdOrPath").text, oldPath);
    EXPECT_EQ(Utf8FromWide(ReadStartLayoutValue(L"Short", L"AppIdOrPath").text), newText);
    const std::string longKey = Utf8FromWide(StartLayoutKey + longName);
    // The skipped key is logged with its full path, and its success line is missing.
    EXPECT_EQ(ModeLog(image), FoundLines("a.ini", Utf8FromWide(oldPath), true) +
                                  "Skipped key [HKEY_LOCAL_MACHINE\\" + longKey +
                                  "\\Leaf\\]: a key path may hold at most 259 characters\n" +
                                  SuccessLines(Utf8FromWide(oldPath), newText, "Short"));
}

TEST_F(DetectMutiNamesTest, ChainedRenamesAreMadeOneAfterTheOtherAndTheRegistryEndsAtTheLast) {
    // a.ini renames X to Y, B.ini (the listing ignores case) renames Y to Z: both renames are made
    // in one run, and every value that named X or Y names Z, its type kept.
    const std::string x = "C:\\Users\\Public\\Desktop\\X.lnk";
    const std::string y = "C:\\Users\\Public\\Desktop\\Y.lnk";
    const std::string z = "C:\\Users\\Public\\Desktop\\Z.lnk";
    WriteHostFile(Shortcut("X.lnk"), "shortcut X");
    WriteMutiTile("a.ini", x, "Y");
    WriteMutiTile("B.ini", y, "Z");
    // Value A spells X in lower case and is a plain string. B\Deep names Y as an expand-string. C
    // is named AppId, so it never follows.
    WriteStartLayoutRegistry(
        image.registry,
        {{L"A", {{L"AppIdOrPath", RegistryTypeString, L"c:\\users\\public\\desktop\\x.lnk"}}},
         {L"B", {}},
         {L"B\\Deep", {{L"AppIdOrPath", RegistryTypeExpandString, WideOf(y)}}},
         {L"C", {{L"AppId", RegistryTypeString, WideOf(x)}}}});

    EXPECT_EQ(DetectMutiNames(image), 1);

    EXPECT_FALSE(HostFileExists(Shortcut("X.lnk")));
    EXPECT_FALSE(HostFileExists(Shortcut("Y.lnk")));
    EXPECT_EQ(ReadHostFile(Shortcut("Z.lnk")), "shortcut X");
    EXPECT_EQ(Utf8FromWide(ReadStartLayoutValue(L"A", L"AppIdOrPath").text), z);
    EXPECT_EQ(Utf8FromWide(ReadStartLayoutValue(L"B\\Deep", L"AppIdOrPath").text), z);
    EXPECT_EQ(ReadStartLayoutValue(L"B\\Deep", L"AppIdOrPath").type, RegistryTypeExpandString);
    // Values named AppId keep their text through both renames.
    EXPECT_EQ(Utf8FromWide(ReadStartLayoutValue(L"C", L"AppId").text), x);
    // Value A is changed twice, first to Y by a.ini and then from Y to Z by B.ini. Its second line
    // names Y, the path the first rename left it at. B\Deep changes only at B.ini.
    const std::string firstRun = FoundLines("a.ini", x, true) + SuccessLines(x, y, "A") +
                                 FoundLines("B.ini", y, true) + SuccessLines(y, z, "A") +
                                 SuccessLines(y, z, "B\\Deep");
    EXPECT_EQ(ModeLog(image), firstRun);

    // A second run finds both shortcuts renamed and changes nothing.
    const std::string registryAfterFirstRun = ReadHostFile(image.registry);
    // The second run finds X and Y both gone and changes nothing.
    EXPECT_EQ(DetectMutiNames(image), 1);
    EXPECT_EQ(ReadHostFile(image.registry), registryAfterFirstRun);
    EXPECT_EQ(ReadHostFile(Shortcut("Z.lnk")), "shortcut X");
    EXPECT_EQ(ModeLog(image), firstRun + ModeHeading + FoundLines("a.ini", x, false) +
                                  FoundLines("B.ini", y, false) + NothingToChange);
}

// The order makes the names free in turn: P moves to Q, then R may take P.
TEST_F(DetectMutiNamesTest, ANameAnEarlierRenameFreesIsFreeForALaterOne) {
    // a.ini renames P to Q; b.ini renames R to P, which the first rename has freed. A value that
    // named P follows P to Q before b.ini is taken, so it is not moved again.
    const std::string p = "C:\\Users\\Public\\Desktop\\P.lnk";
    const std::string q = "C:\\Users\\Public\\Desktop\\Q.lnk";
    const std::string r = "C:\\Users\\Public\\Desktop\\R.lnk";
    WriteHostFile(Shortcut("P.lnk"), "shortcut P");
    WriteHostFile(Shortcut("R.lnk"), "shortcut R");
    WriteMutiTile("a.ini", p, "Q");
    WriteMutiTile("b.ini", r, "P");
    WriteStartLayoutRegistry(image.registry,
                             {{L"One", {{L"AppIdOrPath", RegistryTypeString, WideOf(p)}}},
                              {L"Two", {{L"AppIdOrPath", RegistryTypeString, WideOf(r)}}}});

    EXPECT_EQ(DetectMutiNames(image), 1);

    EXPECT_EQ(ReadHostFile(Shortcut("Q.lnk")), "shortcut P");
    EXPECT_EQ(ReadHostFile(Shortcut("P.lnk")), "shortcut R");
    EXPECT_FALSE(HostFileExists(Shortcut("R.lnk")));
    // One moved with P to Q while a.ini was taken, so b.ini, which looks for values naming R,
    // leaves it alone.
    EXPECT_EQ(Utf8FromWide(ReadStartLayoutValue(L"One", L"AppIdOrPath").text), q);
    // Two named R and now names P, the name b.ini gave its shortcut.
    EXPECT_EQ(Utf8FromWide(ReadStartLayoutValue(L"Two", L"AppIdOrPath").text), p);
}

// A run whose renames were made but whose registry values could not follow (here a registry
// store that takes no changes) keeps its record; the next run finishes it: every value that named
// a path of the chain names the last, and the run after that has nothing to do. A record that no
// longer matches the image stops the run with nothing changed.
TEST_F(DetectMutiNamesTest, ARunThatStoppedHalfWayIsFinishedByTheNext) {
    // What is done between the failed first run and the rerun: nothing, moving the renamed
    // shortcut away, or writing another path into value A.
    enum class Then { Rerun, ShortcutMovedByHand, ValueChangedByHand };
    struct Case {
        const char* name;
        Then then;
        int exitCode;
        const char* logged; // a line the rerun's log holds
    };
    const Case cases[] = {
        {"rerun", Then::Rerun, 1, "Modify registry succeeded:[c:\\users\\public\\desktop\\x.lnk]"},
        {"shortcut moved by hand", Then::ShortcutMovedByHand, 0,
         "The shortcuts or the registry were changed since that run was stopped: "},
        {"value changed by hand", Then::ValueChangedByHand, 0,
         "The shortcuts or the registry were changed since that run was stopped: "},
    };
    const std::string x = "C:\\Users\\Public\\Desktop\\X.lnk";
    const std::string y = "C:\\Users\\Public\\Desktop\\Y.lnk";
    const std::string z = "C:\\Users\\Public\\Desktop\\Z.lnk";
    for (const Case& c : cases) {
        image = MakeModeTestImage();
        WriteHostFile(Shortcut("X.lnk"), "shortcut X");
        WriteMutiTile("a.ini", x, "Y");
        WriteMutiTile("b.ini", y, "Z");
        WriteStartLayoutRegistry(
            image.registry,
            {{L"A", {{L"AppIdOrPath", RegistryTypeString, L"c:\\users\\public\\desktop\\x.lnk"}}},
             {L"B", {{L"AppIdOrPath", RegistryTypeExpandString, WideOf(y)}}}});
        // With the registry read-only, the first run makes both renames, then fails to change the
        // values, which leaves the pending record behind.
        std::filesystem::permissions(image.registry, std::filesystem::perms::owner_read);
        // The pending record, as a host path under ProgramData inside the image.
        const std::string record = ImagePath(image, "ProgramData/Tilewright/Tilewright.pending");

        EXPECT_EQ(DetectMutiNames(image), 0) << c.name;
        // Both renames were made in the first run: Z.lnk holds X's content.
        ASSERT_EQ(ReadHostFile(Shortcut("Z.lnk")), "shortcut X") << c.name;
        ASSERT_TRUE(HostFileExists(record)) << c.name;
        // Writing is allowed again, so the rerun can finish what the first run left.
        std::filesystem::permissions(image.registry, std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);
        // Each change made by hand makes the record no longer match the image.
        if (c.then == Then::ShortcutMovedByHand) {
            std::filesystem::rename(Shortcut("Z.lnk"), Shortcut("Elsewhere.lnk"));
        } else if (c.then == Then::ValueChangedByHand) {
            WriteStartLayoutRegistry(
                image.registry,
                {{L"A", {{L"AppIdOrPath", RegistryTypeString, L"C:\\Someone\\Else.lnk"}}},
                 {L"B", {{L"AppIdOrPath", RegistryTypeExpandString, WideOf(y)}}}});
        }
        const std::string registry = ReadHostFile(image.registry);

        // The rerun finishes the record only while it still matches. Otherwise it fails and
        // changes nothing.
        EXPECT_EQ(DetectMutiNames(image), c.exitCode) << c.name;

        EXPECT_NE(LogWithoutTimestamps(image).find(c.logged), std::string::npos)
            << c.name << "\n"
            << LogWithoutTimestamps(image);
        // Finishing the record logs the value as stored, here in lower case. It moves both values
        // to Z with their types kept, then deletes the record.
        if (c.then == Then::Rerun) {
            EXPECT_EQ(Utf8FromWide(ReadStartLayoutValue(L"A", L"AppIdOrPath").text), z);
            EXPECT_EQ(Utf8FromWide(ReadStartLayoutValue(L"B", L"AppIdOrPath").text), z);
            EXPECT_EQ(ReadStartLayoutValue(L"B", L"AppIdOrPath").type, RegistryTypeExpandString);
            EXPECT_FALSE(HostFileExists(record));
            const std::string finished = ReadHostFile(image.registry);
            EXPECT_EQ(DetectMutiNames(image), 1);
            EXPECT_EQ(ReadHostFile(image.registry), finished);
            EXPECT_EQ(ReadHostFile(Shortcut("Z.lnk")), "shortcut X");
        } else {
            // A record that no longer matches leaves the registry bytes unchanged and is itself
            // kept.
            EXPECT_EQ(ReadHostFile(image.registry), registry) << c.name;
            EXPECT_TRUE(HostFileExists(record)) << c.name;
        }
        std::filesystem::remove_all(image.root);
    }
}

// A localised name that differs from the shortcut's only in letter case respells the file; the
// run after that finds it spelled so and changes nothing.
TEST_F(DetectMutiNamesTest, ANameDifferingOnlyInLetterCaseRespellsTheShortcutOnce) {
    // The old and new names differ only in the case of the first letter.
    const std::string oldPath = "C:\\Users\\Public\\Desktop\\word.lnk";
    const std::string newPath = "C:\\Users\\Public\\Desktop\\Word.lnk";
    WriteHostFile(Shortcut("word.lnk"), "shortcut");
    WriteMutiTile("word.ini", oldPath, "Word");
    WriteStartLayoutRegistry(image.registry,
                             {{L"A", {{L"AppIdOrPath", RegistryTypeString, WideOf(oldPath)}}}});

    // One run respells the file and the value.
    EXPECT_EQ(DetectMutiNames(image), 1);
    // Exactly one file is left, spelled the new way, with no separate old-spelled copy beside it.
    EXPECT_EQ(FolderNames(ImagePath(image, "Users/Public/Desktop")),
              std::vector<std::string>{"Word.lnk"});
    EXPECT_EQ(Utf8FromWide(ReadStartLayoutValue(L"A", L"AppIdOrPath").text), newPath);
    const std::string registry = ReadHostFile(image.registry);

    // The second run sees the file already spelled as the description asks.
    EXPECT_EQ(DetectMutiNames(image), 1);
    EXPECT_EQ(ReadHostFile(image.registry), registry);
    EXPECT_EQ(FolderNames(ImagePath(image, "Users/Public/Desktop")),
              std::vector<std::string>{"Word.lnk"});
    const std::string log = LogWithoutTimestamps(image);
    // The log ends with the nothing-to-change line, since the second run found nothing to respell.
    EXPECT_EQ(log.substr(log.size() - NothingToChange.size()), NothingToChange) << log;
}

} // namespace
