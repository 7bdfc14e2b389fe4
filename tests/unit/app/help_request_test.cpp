/*
 * These tests check how the program spots help and version requests among its arguments, what help
 * and version text each build prints, and how an upper-cased command line picks a run mode. Each
 * test feeds a table or a list of builds through one function and compares the answers.
 * FindHelpRequest, HelpText, UsageText, ModeOf and ModeName are called directly, with no shared
 * state.
 */
#include "app/help_request.h"
#include "app/program.h"
#include "project_version.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Each wide character is cut to a char, so only ASCII text comes through unchanged; the non-ASCII
// cases below only get garbled labels in failure messages.
std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end()); // the texts here are ASCII
}

} // namespace

// An argument counts only when it is exactly one of the forms, with ASCII letters in any case, at
// any position in the list. The first request in argument order decides: {"--version", "--help"}
// gives Version, but {"-h", "--version"} gives Usage. An empty list, an empty argument and any
// padded or extended form give None.
TEST(FindHelpRequest, OnlyAnArgumentThatIsExactlyAFormAsks) {
    struct Case {
        std::vector<std::wstring> arguments;
        HelpRequest request;
    };
    const Case cases[] = {
        {{L"/?"}, HelpRequest::Usage},
        {{L"-?"}, HelpRequest::Usage},
        {{L"-h"}, HelpRequest::Usage},
        {{L"-H"}, HelpRequest::Usage},
        {{L"--help"}, HelpRequest::Usage},
        {{L"--HeLp"}, HelpRequest::Usage},
        {{L"--version"}, HelpRequest::Version},
        {{L"--VERSION"}, HelpRequest::Version},
        {{L"HDIWRITE", L"--help"}, HelpRequest::Usage},
        {{L"/?", L"MUTINAME"}, HelpRequest::Usage},
        {{L"--version", L"--help"}, HelpRequest::Version}, // the first request decides
        {{L"-h", L"--version"}, HelpRequest::Usage},
        {{}, HelpRequest::None},
        {{L""}, HelpRequest::None},
        {{L"HDIWRITE"}, HelpRequest::None},
        {{L"/h"}, HelpRequest::None},
        {{L"-help"}, HelpRequest::None},
        {{L"--help=1"}, HelpRequest::None},
        {{L"--helpme"}, HelpRequest::None},
        {{L"x--help"}, HelpRequest::None},
        {{L" --help"}, HelpRequest::None},
        {{L"--help "}, HelpRequest::None},
        {{L"/? "}, HelpRequest::None},
        {{L"/?/?"}, HelpRequest::None},
        {{L"--version2"}, HelpRequest::None},
        {{L"-v"}, HelpRequest::None},
        {{L"\u0131--help"}, HelpRequest::None},
        {{L"--\u0130ELP"}, HelpRequest::None}, // only ASCII letters are folded
        {{L"MUTINAME", L"HDIWRITE"}, HelpRequest::None},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Each argument is shown in brackets, so an empty argument reads "[]" and stray spaces
        // stay visible.
        for (const std::wstring& argument : c.arguments) {
            shown += "[" + Narrow(argument) + "]";
        }
        EXPECT_EQ(FindHelpRequest(c.arguments), c.request) << shown;
    }
}

TEST(HelpText, UsageNamesTheModesTheEnvironmentAndEveryExitCode) {
    const std::string usage = Narrow(HelpText(HelpRequest::Usage, ProgramBuild::Native));
    for (const char* word : {"HDIWRITE", "MUTINAME", "default mode", "TILEWRIGHT_IMAGE",
                             "TILEWRIGHT_REGISTRY", "Tilewright.ini", "--version", "--help"}) {
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    }
    // Each exit code from 0 to 4 must start a line indented by two spaces and be followed by two
    // spaces, e.g. "\n  3  ".
    for (int code = 0; code <= 4; ++code) {
        EXPECT_NE(usage.find("\n  " + std::to_string(code) + "  "), std::string::npos) << code;
    }
    // The text must end with a newline and use LF line ends only.
    EXPECT_EQ(usage.back(), '\n');
    EXPECT_EQ(usage.find('\r'), std::string::npos);
}

TEST(HelpText, VersionIsOneLineWithTheProjectVersion) {
    for (ProgramBuild build : {ProgramBuild::Native, ProgramBuild::Windows}) {
        const std::string version = Narrow(HelpText(HelpRequest::Version, build));
        // The regex checks the shape of the line; the next check pins the exact version.
        EXPECT_TRUE(std::regex_match(version, std::regex("Tilewright [0-9]+\\.[0-9]+\\.[0-9]+\n")))
            << version;
        EXPECT_EQ(version, "Tilewright " + Narrow(ProjectVersion) + "\n");
        EXPECT_EQ(HelpText(HelpRequest::None, build), L"");
    }
}

TEST(HelpText, UsageIsTheBuildsUsageText) {
    for (ProgramBuild build : {ProgramBuild::Native, ProgramBuild::Windows}) {
        EXPECT_EQ(HelpText(HelpRequest::Usage, build), UsageText(build));
    }
    // The two builds must not share one usage text.
    EXPECT_NE(UsageText(ProgramBuild::Native), UsageText(ProgramBuild::Windows));
}

TEST(ModeOf, FindsTheKeywordsAnywhereHdiwriteFirst) {
    struct Case {
        const wchar_t* commandLine; // upper-cased, as the dispatch sees it
        RunMode mode;
    };
    // A keyword counts wherever it appears, even inside a word as in "XHDIWRITEX". HDIWRITE wins
    // over MUTINAME whatever their order, and split or shortened keywords give Default.
    const Case cases[] = {
        {L"", RunMode::Default},
        {L"/HDIWRITE", RunMode::HdiWrite},
        {L"XHDIWRITEX", RunMode::HdiWrite},
        {L"MUTINAME HDIWRITE", RunMode::HdiWrite},
        {L"MUTINAME", RunMode::MutiName},
        {L"HDI WRITE MUTI NAME", RunMode::Default},
        {L"HDIWRIT", RunMode::Default},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModeOf(c.commandLine), c.mode) << Narrow(c.commandLine);
    }
    EXPECT_EQ(ModeName(RunMode::Default), L"default mode");
    EXPECT_EQ(ModeName(RunMode::HdiWrite), L"HDIWRITE");
    EXPECT_EQ(ModeName(RunMode::MutiName), L"MUTINAME");
}
