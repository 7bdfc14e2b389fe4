// The default mode's run on the answer file: read once, backed up from the bytes read, replaced
// once by its complete new content; copies kept by an earlier version's interrupted run never
// reach it; a file it refuses is left as it was, with no backup.
#include "app/default_mode.h"

#include "app/dry_run.h"

#include "app/exit_codes.h"
#include "platform/platform.h"
#include "registry_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string Bom = "\xEF\xBB\xBF";

// The answer file before the run: an old section with one wide tile, in the one place.
const std::string OldAnswer =
    Bom + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<unattend>\r\n"
          "\t<settings pass=\"oobeSystem\">\r\n"
          "\t\t<component name=\"Microsoft-Windows-Shell-Setup\">\r\n"
          "\t\t\t<StartTiles>\r\n\t\t\t\t<WideTiles>\r\n\t\t\t\t\t<WideTile1>\r\n"
          "\t\t\t\t\t\t<AppId>Old.Wide_1!App</AppId>\r\n\t\t\t\t\t</WideTile1>\r\n"
          "\t\t\t\t</WideTiles>\r\n\t\t\t</StartTiles>\r\n"
          "\t\t\t<OOBE/>\r\n\t\t</component>\r\n\t</settings>\r\n</unattend>\r\n";

// The answer file after the run: the old tile and the registry's, in a new section in the same
// place that records what it was made from (the inputs: no add-on tile and an empty configuration);
// everything else as it was.
const std::string NewAnswer =
    Bom + "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<unattend>\r\n"
          "\t<settings pass=\"oobeSystem\">\r\n"
          "\t\t<component name=\"Microsoft-Windows-Shell-Setup\">\r\n"
          "\t\t\t<StartTiles>\r\n"
          "\t\t\t\t<!-- Tilewright made this section from inputs "
          "3ee2bf66b2b0d1ba82cd6c3bd25becfa2aa870b6c5163de0547dc73a92907df4, layouts "
          "2ff4c4f8aa723bb4dc621ab92977b3f89dceb28ceac0d193cd5caa2b2b179eff -->\r\n"
          "\t\t\t\t<WideTiles>\r\n\t\t\t\t\t<WideTile1>\r\n"
          "\t\t\t\t\t\t<AppId>Old.Wide_1!App</AppId>\r\n\t\t\t\t\t</WideTile1>\r\n"
          "\t\t\t\t\t<WideTile2>\r\n\t\t\t\t\t\t<AppId>Reg.Wide_2!App</AppId>\r\n"
          "\t\t\t\t\t</WideTile2>\r\n\t\t\t\t</WideTiles>\r\n"
          "\t\t\t\t<SquareTiles>\r\n\t\t\t\t</SquareTiles>\r\n\t\t\t</StartTiles>\r\n"
          "\t\t\t<OOBE/>\r\n\t\t</component>\r\n\t</settings>\r\n</unattend>\r\n";

// The log of a good run: the backup and the reading, the merged layout, the add-on tiles (none:
// the image has no tiles folder), the backup told again before the new file, the update.
std::string GoodRunLog() {
    std::string log = "Backup unattend succeeded.\nOpen unattend succeeded!.\n\n"
                      "====== Dump Start Tiles list before over-write ======\n"
                      "WideTile1 = Old.Wide_1!App\nWideTile2 = Reg.Wide_2!App\n";
    for (int n = 3; n <= 6; ++n) {
        log += "WideTile" + std::to_string(n) + " = \n";
    }
    for (const char* group : {"SquareTile", "SquareOrDesktopTile"}) {
        for (int n = 1; n <= 12; ++n) {
            log += group + std::to_string(n) + " = \n";
        }
    }
    return log + "\n====== Collect Add-on Tiles Info ======\n"
                 "Tiles data path not found: C:\\Tiles\n"
                 "Backup unattend succeeded.\nUpdate unattend succeeded.\n";
}

std::string AnswerHost(const TestImage& image) {
    return ImagePath(image, "Windows/Panther/unattend.xml");
}
std::string BackupHost(const TestImage& image) {
    return ImagePath(image, "Windows/Panther/unattend.save.xml");
}
std::string StagedHost(const TestImage& image) {
    return ImagePath(image, "Tools/unattend.staged.xml");
}
std::string TemporaryHost(const TestImage& image) {
    return ImagePath(image, "Tools/unattend.temp.xml");
}

// The registry layout of the image: one wide tile beside the answer file's.
void WriteRegistry(const TestImage& image) {
    WriteStartLayoutRegistry(
        image.registry,
        {{L"WideTiles\\WideTile1", {}},
         {L"WideTiles\\WideTile2", {{L"AppId", RegistryTypeString, L"Reg.Wide_2!App"}}}});
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(RunDefaultMode, ReplacesTheAnswerFileOnceWithItsCompleteNewContent) {
    TestImage image = MakeModeTestImage();
    WriteHostFile(AnswerHost(image), OldAnswer);
    WriteRegistry(image);
    // A second name of the answer file as it stands: a file written in place would change under
    // it too.
    const std::string oldName = ImagePath(image, "old-answer.xml");
    ASSERT_EQ(::link(AnswerHost(image).c_str(), oldName.c_str()), 0);

    EXPECT_EQ(RunDefaultMode(image.settings, image.config, image.log), ExitSuccess);

    EXPECT_EQ(ReadHostFile(AnswerHost(image)), NewAnswer);
    EXPECT_EQ(ReadHostFile(oldName), OldAnswer);
    EXPECT_EQ(ReadHostFile(BackupHost(image)), OldAnswer);
    EXPECT_EQ(FolderNames(ImagePath(image, "Windows/Panther")),
              (std::vector<std::string>{"unattend.save.xml", "unattend.xml"}));
    // The layout lives in the answer file alone now.
    EXPECT_FALSE(ReadStartLayoutValue(L"WideTiles\\WideTile2", L"AppId").found);
    EXPECT_EQ(LogWithoutTimestamps(image), GoodRunLog());
}

// Copies of the answer file that an earlier version kept beside the program while it ran are
// deleted, with or without an answer file, and none of their content reaches the answer file.
TEST(RunDefaultMode, DeletesCopiesLeftByAnEarlierVersionsInterruptedRun) {
    // A staged copy that is complete and well-formed, with a place and a section of its own, and
    // a temporary copy cut short.
    const std::string staged =
        Bom + "<unattend>\r\n\t<settings pass=\"oobeSystem\">\r\n"
              "\t\t<component name=\"Microsoft-Windows-Shell-Setup\">\r\n"
              "\t\t\t<StartTiles><WideTiles><WideTile1><AppId>Leftover.Staged!App</AppId>"
              "</WideTile1></WideTiles></StartTiles>\r\n"
              "\t\t</component>\r\n\t</settings>\r\n</unattend>\r\n";
    const std::string temporary = Bom + "<unattend>\r\n<Leftover.Temporary/>\r\n";
    struct Case {
        const char* name;
        bool answerFile;
        int exitCode;
        std::string after; // the answer file after the run; empty: none
    };
    const Case cases[] = {
        {"with an answer file", true, ExitSuccess, NewAnswer},
        {"without an answer file", false, ExitFailure, ""},
    };
    for (const Case& c : cases) {
        TestImage image = MakeModeTestImage();
        WriteRegistry(image);
        fs::create_directories(ImagePath(image, "Windows/Panther"));
        if (c.answerFile) {
            WriteHostFile(AnswerHost(image), OldAnswer);
        }
        WriteHostFile(StagedHost(image), staged);
        WriteHostFile(TemporaryHost(image), temporary);

        EXPECT_EQ(RunDefaultMode(image.settings, image.config, image.log), c.exitCode) << c.name;

        EXPECT_FALSE(HostFileExists(StagedHost(image))) << c.name;
        EXPECT_FALSE(HostFileExists(TemporaryHost(image))) << c.name;
        EXPECT_EQ(HostFileExists(AnswerHost(image)), c.answerFile) << c.name;
        EXPECT_EQ(ReadHostFile(AnswerHost(image)), c.after) << c.name;
    }
}

// An answer file the run cannot use is left as it was, and the registry layout with it, and an
// older backup stays as it was: the run changes nothing, whether it refuses the file before
// reading its layout (not well-formed XML) or finds no place for the section after planning.
TEST(RunDefaultMode, LeavesAnAnswerFileItCannotUseAsItWas) {
    const std::string olderBackup = "an older backup";
    std::string notWellFormed = OldAnswer;
    notWellFormed.replace(notWellFormed.find("</WideTiles>"), 12, "</WideTile>");
    const std::string noPlace = Bom + "<unattend>\r\n\t<settings pass=\"specialize\">\r\n"
                                      "\t\t<component name=\"Microsoft-Windows-Shell-Setup\"/>\r\n"
                                      "\t</settings>\r\n</unattend>\r\n";
    struct Case {
        const char* name;
        std::string answer;
        std::string backupAfter;
        std::string logEnd; // the last lines of the log
    };
    const Case cases[] = {
        {"not well-formed XML", notWellFormed, olderBackup,
         "The answer file is not well-formed XML (line 10, column 7: mismatched tag); it is left "
         "unchanged.\nUpdate unattend failed.\n"},
        {"no place for the section", noPlace, olderBackup,
         "The answer file has no oobeSystem Microsoft-Windows-Shell-Setup component to hold the "
         "Start layout; it is left unchanged.\nUpdate unattend failed.\n"},
    };
    for (const Case& c : cases) {
        TestImage image = MakeModeTestImage();
        WriteRegistry(image);
        WriteHostFile(AnswerHost(image), c.answer);
        WriteHostFile(BackupHost(image), olderBackup);

        EXPECT_EQ(RunDefaultMode(image.settings, image.config, image.log), ExitFailure) << c.name;

        EXPECT_EQ(ReadHostFile(AnswerHost(image)), c.answer) << c.name;
        EXPECT_EQ(ReadHostFile(BackupHost(image)), c.backupAfter) << c.name;
        EXPECT_EQ(FolderNames(ImagePath(image, "Windows/Panther")),
                  (std::vector<std::string>{"unattend.save.xml", "unattend.xml"}))
            << c.name;
        EXPECT_EQ(ReadStartLayoutValue(L"WideTiles\\WideTile2", L"AppId").text, L"Reg.Wide_2!App")
            << c.name;
        std::string log = LogWithoutTimestamps(image);
        ASSERT_GE(log.size(), c.logEnd.size()) << c.name << "\nlog:\n" << log;
        EXPECT_EQ(log.substr(log.size() - c.logEnd.size()), c.logEnd) << c.name << "\nlog:\n"
                                                                      << log;
    }
}

// A dry run of the same image: the answer file, the leftover copies and the registry stay, no
// backup and no log is written; the log lines are the good run's, in memory; the plan holds the
// new answer file as a diff and the registry value that would be cleared.
TEST(RunDefaultMode, ADryRunChangesNothingAndKeepsWhatTheRunWouldDo) {
    TestImage image = MakeModeTestImage();
    WriteHostFile(AnswerHost(image), OldAnswer);
    WriteRegistry(image);
    WriteHostFile(StagedHost(image), "left over");
    const std::string registryBefore = ReadHostFile(image.registry);
    LogFile log = LogInMemory();
    DryRun dry;
    DryRunRecorder recorder(dry);

    EXPECT_EQ(RunDefaultMode(image.settings, image.config, log, recorder), ExitSuccess);

    EXPECT_EQ(ReadHostFile(AnswerHost(image)), OldAnswer);
    EXPECT_FALSE(HostFileExists(BackupHost(image)));
    EXPECT_EQ(ReadHostFile(StagedHost(image)), "left over");
    EXPECT_EQ(ReadHostFile(image.registry), registryBefore);
    EXPECT_FALSE(fs::exists(ImagePath(image, "Logs")));
    std::string lines;
    for (const std::wstring& line : log.Lines()) {
        lines += std::string(line.begin(), line.end()) + "\n";
    }
    EXPECT_EQ(lines, GoodRunLog());
    EXPECT_NE(dry.answerDiff.find("+\t\t\t\t\t\t<AppId>Reg.Wide_2!App</AppId>\r\n"),
              std::string::npos);
    ASSERT_EQ(dry.changes.size(), 1u);
    EXPECT_EQ(dry.changes[0].kind, ChangeKind::DeleteValue);
    EXPECT_EQ(dry.changes[0].oldText, L"Reg.Wide_2!App");
}

namespace {

std::string PendingHost(const TestImage& image) {
    return ImagePath(image, "ProgramData/Tilewright/Tilewright.pending");
}

// Makes the program's folder and the image's state folder afresh, empty, as a line's script that
// copies its tools again (or an image whose ProgramData was cleaned) leaves them.
void MakeFoldersAfresh(const TestImage& image) {
    for (const char* folder : {"Tools", "ProgramData/Tilewright"}) {
        fs::remove_all(ImagePath(image, folder));
        fs::create_directories(ImagePath(image, folder));
    }
}

// The last line of the log but one (the last is the run's verdict).
std::string LineBeforeLast(const TestImage& image) {
    std::string log = LogWithoutTimestamps(image);
    std::size_t last = log.rfind('\n', log.size() - 2);
    std::size_t before = log.rfind('\n', last - 1);
    return log.substr(before + 1, last - before - 1);
}

void MakeWritable(const std::string& path) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}
void MakeReadOnly(const std::string& path) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

} // namespace

// Run again on the image it finished, nothing else changed, the mode changes nothing: not the
// answer file, not the backup (which keeps the answer file as it was before the run that changed
// it), not the registry; and says so. The answer file's section alone says the image is finished:
// nothing of the first run is left beside the program or in the state folder.
TEST(RunDefaultMode, ARunOnTheImageItFinishedChangesNothing) {
    TestImage image = MakeModeTestImage();
    WriteHostFile(AnswerHost(image), OldAnswer);
    WriteRegistry(image);
    ASSERT_EQ(RunDefaultMode(image.settings, image.config, image.log), ExitSuccess);
    ASSERT_FALSE(HostFileExists(PendingHost(image)));
    EXPECT_EQ(FolderNames(ImagePath(image, "Tools")), std::vector<std::string>());
    EXPECT_EQ(FolderNames(ImagePath(image, "ProgramData/Tilewright")), std::vector<std::string>());
    const std::string registry = ReadHostFile(image.registry);

    for (int run = 2; run <= 3; ++run) {
        MakeFoldersAfresh(image);
        EXPECT_EQ(RunDefaultMode(image.settings, image.config, image.log), ExitSuccess) << run;
        EXPECT_EQ(ReadHostFile(AnswerHost(image)), NewAnswer) << run;
        EXPECT_EQ(ReadHostFile(BackupHost(image)), OldAnswer) << run;
        EXPECT_EQ(ReadHostFile(image.registry), registry) << run;
        EXPECT_EQ(LineBeforeLast(image),
                  "Nothing to change: the answer file holds the Start layout a run wrote from "
                  "these add-on tiles, and the registry holds no layout.")
            << run;
    }

    // New inputs make a run plan again: a registry layout to merge, or another add-on tile.
    WriteRegistry(image);
    EXPECT_EQ(RunDefaultMode(image.settings, image.config, image.log), ExitSuccess);
    EXPECT_EQ(ReadHostFile(BackupHost(image)), NewAnswer);
    EXPECT_FALSE(ReadStartLayoutValue(L"WideTiles\\WideTile2", L"AppId").found);
}

// A finished image whose section was changed since, or whose inputs were, is planned anew: the
// answer file gets the new section with its new record, and the backup what the run found.
TEST(RunDefaultMode, AFinishedImageChangedSinceIsPlannedAnew) {
    enum class Change { TileEditedByHand, RecordRemoved, OtherRequiredApplication };
    struct Case {
        const char* name;
        Change change;
        const char* tileAfter; // a tile the new section holds
    };
    const Case cases[] = {
        {"a tile of the section edited by hand", Change::TileEditedByHand, "Own.Wide_1!App"},
        {"the record removed (a section as a person writes it)", Change::RecordRemoved,
         "Old.Wide_1!App"},
        {"another required application", Change::OtherRequiredApplication, "Old.Wide_1!App"},
    };
    for (const Case& c : cases) {
        TestImage image = MakeModeTestImage();
        WriteHostFile(AnswerHost(image), OldAnswer);
        WriteRegistry(image);
        ASSERT_EQ(RunDefaultMode(image.settings, image.config, image.log), ExitSuccess) << c.name;
        ASSERT_EQ(ReadHostFile(AnswerHost(image)), NewAnswer) << c.name;
        std::string found = NewAnswer;
        if (c.change == Change::TileEditedByHand) {
            found.replace(found.find("Old.Wide_1"), 10, "Own.Wide_1");
        } else if (c.change == Change::RecordRemoved) {
            std::size_t from = found.find("\t\t\t\t<!--");
            found.erase(from, found.find("-->\r\n", from) + 5 - from);
        } else {
            image.config.required.push_back(L"Req.Tile_1!App");
        }
        WriteHostFile(AnswerHost(image), found);
        MakeFoldersAfresh(image);

        EXPECT_EQ(RunDefaultMode(image.settings, image.config, image.log), ExitSuccess) << c.name;

        const std::string after = ReadHostFile(AnswerHost(image));
        EXPECT_NE(after.find(c.tileAfter), std::string::npos) << c.name << "\n" << after;
        EXPECT_NE(after.find("<!-- Tilewright made this section from inputs "), std::string::npos)
            << c.name << "\n"
            << after;
        EXPECT_EQ(ReadHostFile(BackupHost(image)), found) << c.name;
        EXPECT_NE(LineBeforeLast(image).rfind("Nothing to change", 0), 0u) << c.name;
        // Run once more, the image is as that run left it.
        EXPECT_EQ(RunDefaultMode(image.settings, image.config, image.log), ExitSuccess) << c.name;
        EXPECT_EQ(ReadHostFile(AnswerHost(image)), after) << c.name;
        EXPECT_EQ(ReadHostFile(BackupHost(image)), found) << c.name;
    }
}

// A run stopped after it replaced the answer file and before the registry layout was cleared is
// finished by the next run: the registry cleared, the answer file and the backup as one
// uninterrupted run leaves them. Here the stop is a registry store that takes no changes.
TEST(RunDefaultMode, ARunThatStoppedHalfWayIsFinishedNotPlannedAgain) {
    enum class Then { Rerun, AnswerEditedByHand, OtherModesRecord };
    struct Case {
        const char* name;
        Then then;
        int exitCode;
        const char* lineStart; // the start of the line before the verdict
    };
    const Case cases[] = {
        {"rerun", Then::Rerun, ExitSuccess, "Finishing a run that was stopped: "},
        {"answer file edited by hand", Then::AnswerEditedByHand, ExitFailure,
         "The answer file was changed since a run was stopped"},
        {"another mode's record", Then::OtherModesRecord, ExitFailure,
         "A MUTINAME run was stopped before it had finished"},
    };
    for (const Case& c : cases) {
        TestImage image = MakeModeTestImage();
        WriteHostFile(AnswerHost(image), OldAnswer);
        WriteRegistry(image);
        MakeReadOnly(image.registry);
        const std::string registry = ReadHostFile(image.registry);

        ASSERT_EQ(RunDefaultMode(image.settings, image.config, image.log), ExitRegistryNotCleared)
            << c.name;
        ASSERT_EQ(ReadHostFile(AnswerHost(image)), NewAnswer) << c.name;
        ASSERT_TRUE(HostFileExists(PendingHost(image))) << c.name;
        MakeWritable(image.registry);

        std::string answer = NewAnswer;
        if (c.then == Then::AnswerEditedByHand) {
            answer.replace(answer.find("Old.Wide_1"), 10, "Own.Wide_1");
            WriteHostFile(AnswerHost(image), answer);
        } else if (c.then == Then::OtherModesRecord) {
            WriteHostFile(PendingHost(image), "Tilewright record\tpending MUTINAME\n");
        }
        const std::string pending = ReadHostFile(PendingHost(image));

        EXPECT_EQ(RunDefaultMode(image.settings, image.config, image.log), c.exitCode) << c.name;

        EXPECT_EQ(ReadHostFile(AnswerHost(image)), answer) << c.name;
        EXPECT_EQ(ReadHostFile(BackupHost(image)), OldAnswer) << c.name;
        EXPECT_EQ(LineBeforeLast(image).rfind(c.lineStart, 0), 0u) << c.name << "\n"
                                                                   << LogWithoutTimestamps(image);
        if (c.then == Then::Rerun) {
            EXPECT_FALSE(ReadStartLayoutValue(L"WideTiles\\WideTile2", L"AppId").found);
            EXPECT_FALSE(HostFileExists(PendingHost(image)));
        } else {
            // Nothing was changed: the record stays for the person to look at.
            EXPECT_EQ(ReadHostFile(image.registry), registry) << c.name;
            EXPECT_EQ(ReadHostFile(PendingHost(image)), pending) << c.name;
        }
    }
}

// A dry run on the image of a stopped run tells that it would finish it and names what finishing
// changes (the registry value the stopped run did not clear), and changes nothing itself.
TEST(RunDefaultMode, ADryRunReportsAStoppedRunAndWhatFinishingItChanges) {
    TestImage image = MakeModeTestImage();
    WriteHostFile(AnswerHost(image), OldAnswer);
    WriteRegistry(image);
    MakeReadOnly(image.registry);
    ASSERT_EQ(RunDefaultMode(image.settings, image.config, image.log), ExitRegistryNotCleared);
    MakeWritable(image.registry);
    const std::string registry = ReadHostFile(image.registry);
    const std::string pending = ReadHostFile(PendingHost(image));

    LogFile log = LogInMemory();
    DryRun dry;
    DryRunRecorder recorder(dry);
    EXPECT_EQ(RunDefaultMode(image.settings, image.config, log, recorder), ExitSuccess);

    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().front().rfind(L"Finishing a run that was stopped: ", 0), 0u);
    EXPECT_TRUE(dry.answerDiff.empty());
    ASSERT_EQ(dry.changes.size(), 1u);
    EXPECT_EQ(dry.changes[0].kind, ChangeKind::DeleteValue);
    EXPECT_EQ(dry.changes[0].oldText, L"Reg.Wide_2!App");
    EXPECT_EQ(ReadHostFile(image.registry), registry);
    EXPECT_EQ(ReadHostFile(PendingHost(image)), pending);
    EXPECT_EQ(ReadHostFile(AnswerHost(image)), NewAnswer);
}
