// The StartTiles section of the answer file C:\Windows\Panther\unattend.xml: the reader takes the
// tiles of its base layout out of the section and keeps the file without it as a staged copy in
// the program's folder; the writer inserts a new section as the first child of each
// Microsoft-Windows-Shell-Setup component of the oobeSystem pass and replaces the answer file only
// with a complete, well-formed copy. Both find their places by the file's XML structure and refuse
// a file that is not well-formed XML.
#pragma once

#include "base/log_file.h"
#include "base/run_settings.h"
#include "layout/regional_override.h"
#include "layout/tile_layout.h"

#include <string>
#include <vector>

extern const wchar_t* const AnswerFilePath;       // L"C:\\Windows\\Panther\\unattend.xml"
extern const wchar_t* const AnswerFileBackupPath; // L"C:\\Windows\\Panther\\unattend.save.xml"

// What the default mode's reader found besides the tiles, for its writer and its log.
struct AnswerFileStage {
    bool backupMade = false; // the backup holds the answer file as it stood before the run
    // Shell-Setup components of the oobeSystem pass that can hold the new section; -1 when the
    // file was not read to its end.
    int places = -1;
    // The CountryOrRegionID of every RegionalOverride of the old section, as written.
    std::vector<std::wstring> overrideRegions;
};

// Inserts a new StartTiles section built from overrides (record 0 first: the base layout). Gives
// 1 only when the answer file was replaced by the complete new copy; 0 otherwise, file untouched.
int WriteUnattendLayout(const RunSettings& settings, LogFile& log,
                        const std::vector<RegionalOverride>& overrides);

// The default mode's pair: the answer file changes once, from its old content to its complete new
// content. ReadUnattendLayoutStaged fills the slots named in the base layout of the section, keeps
// the file without its section as a staged copy in the program's folder and leaves the answer
// file as it is; 1 when the staged copy is complete, 0 otherwise. WriteUnattendLayoutStaged inserts
// the section into the staged copy, puts the result in the place of the answer file and deletes the
// staged copy (on failure too); 1 only when the answer file was replaced. Call it only after
// ReadUnattendLayoutStaged gave 1 in the same run.
int ReadUnattendLayoutStaged(const RunSettings& settings, LogFile& log, TileLayout& layout,
                             AnswerFileStage& found);
int WriteUnattendLayoutStaged(const RunSettings& settings, LogFile& log,
                              const std::vector<RegionalOverride>& overrides,
                              const AnswerFileStage& found);
