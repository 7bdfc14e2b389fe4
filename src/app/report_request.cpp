/*
 * Reads the answer file into a layout report, renders it as one page with no run notes, and writes
 * that page to reportPath. A failed read returns ExitFailure with the line ReadLayoutReport put in
 * problem; a failed write returns ExitFailure with a line built here.
 */
#include "app/report_request.h"

#include "app/exit_codes.h"
#include "app/program.h"
#include "report/layout_report.h"
#include "report/report_file.h"
#include "report/report_page.h"

int WriteAnswerFileReport(const std::wstring& answerPath, const std::wstring& source,
                          const std::wstring& reportPath, std::wstring& problem) {
    LayoutReport report;
    if (!ReadLayoutReport(answerPath, report, problem)) {
        return ExitFailure;
    }
    std::wstring reason;
    if (!WriteReportFile(reportPath, RenderReportPage(report, source, {}), reason)) {
        problem = L"Writing the layout report " + reportPath + L" failed (" + reason + L").";
        return ExitFailure;
    }
    return ExitSuccess;
}
