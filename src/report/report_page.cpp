/*
 * Builds the report page as one growing wide string: RenderReportPage writes the head with the
 * inline style, the legends and the summary table, then one section per record in report order,
 * each with its three slot groups and any unplaced add-on tiles. Tiles are compared across records
 * of a section, ignoring case, to class each one as common, added or varying. Run notes are
 * matched by the record's numeric Order and the exact slot text. Summary rows and sections share
 * the index n + 1, so their links pair up only while both loops walk report.records in the same
 * order.
 */
#include "report/report_page.h"

#include "answer/xml_text.h"
#include "platform/text.h"

#include <cstdlib>
#include <unordered_set>

namespace {

// Class names here are the ones the Append functions write. Two wide columns of 192px with one 8px
// gap span 392px, the same as four 92px squares with three gaps (368 + 24), so the wide and square
// groups line up.
const wchar_t* const PageStyle =
    L"body{font-family:'Segoe UI',Arial,sans-serif;margin:10px;background:#f3f3f3;color:#222}"
    L"h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:0 0 6px}"
    L"p{margin:4px 0}.source{color:#555;font-size:13px}"
    L"table.summary{border-collapse:collapse;margin:12px 0;font-size:13px;background:#fff}"
    L".summary th,.summary td{border:1px solid #bbb;padding:3px 7px;text-align:left;"
    L"vertical-align:top}.summary td.count{text-align:right}"
    L".diff span{display:inline-block;margin:0 6px 2px 0}.plus{color:#a33c00}"
    L".minus{color:#555;text-decoration:line-through}"
    L"section.record{background:#1d1d4f;color:#fff;padding:10px 12px;margin:14px 0;"
    L"border-radius:3px}section.record p{color:#d8d8f0;font-size:13px}"
    L".groups{display:flex;flex-wrap:wrap;gap:14px;margin-top:8px}"
    L".group h3{font-size:12px;font-weight:normal;margin:0 0 4px;color:#c8c8e8}"
    L".slots{display:grid;grid-template-columns:repeat(4,92px);grid-auto-rows:92px;gap:8px}"
    L".slots.wide{grid-template-columns:repeat(2,192px)}"
    L".tile{position:relative;box-sizing:border-box;overflow:hidden;padding:5px 6px;"
    L"background:#2d7d9a;color:#fff;border:2px solid transparent}"
    L".tile.common{background:#3a5f8a}.tile.varies{background:#2d7d9a}"
    L".tile.added{background:#e8711a;border-color:#ffe08a}"
    L".tile.empty{background:transparent;border:2px dashed #55558a}"
    L".label{display:block;font-size:14px;font-weight:600;line-height:1.15;word-break:break-all;"
    L"max-height:50px;overflow:hidden}"
    L".value{display:block;font-size:9px;line-height:1.2;opacity:.85;word-break:break-all;"
    L"max-height:23px;overflow:hidden;margin-top:2px}"
    L".slot{position:absolute;right:4px;bottom:2px;font-size:9px;opacity:.7}"
    L".note{font-size:9px}.tile .note{display:block;color:#fff6c0}"
    L".legend{margin:8px 0;font-size:12px;color:#333}"
    L".badge{display:inline-block;background:#000a;padding:0 3px;margin-right:2px}"
    L".legend .badge{background:#444;color:#fff}"
    L".unplaced{font-size:12px;color:#ffd9b0;margin-top:8px}.unplaced p{color:#ffd9b0}"
    L".unplaced ul{margin:2px 0 0 18px;padding:0}";

// The one place where this file decides that two slot values are the same tile; case is ignored,
// so values differing only in letter case count as one tile in every classification and diff.
bool SameTile(const std::wstring& a, const std::wstring& b) {
    return EqualsIgnoreCase(a, b);
}

bool LayoutHolds(const TileLayout& layout, const std::wstring& value) {
    for (const std::wstring& slot : layout.slots) {
        if (!slot.empty() && SameTile(slot, value)) {
            return true;
        }
    }
    return false;
}

// The base layout of a record's section.
const WrittenLayout* BaseOf(const LayoutReport& report, const WrittenLayout& record) {
    // Gives the first base record of the same section: for a base record that is the record
    // itself, and nullptr when the section has no base, which callers take as nothing to compare
    // against.
    for (const WrittenLayout& candidate : report.records) {
        if (candidate.base && candidate.section == record.section) {
            return &candidate;
        }
    }
    return nullptr;
}

// The distinct values of a layout not in other, in slot order.
std::vector<std::wstring> Missing(const TileLayout& layout, const TileLayout& other) {
    // Example: layout {A, c, C, B} against other {B} gives {A, c}. B is held by other, and C is
    // dropped because its upper-case form was already seen from c, so the first spelling is kept.
    std::vector<std::wstring> missing;
    std::unordered_set<std::wstring> seen;
    for (const std::wstring& slot : layout.slots) {
        if (!slot.empty() && !LayoutHolds(other, slot) && seen.insert(ToAsciiUpper(slot)).second) {
            missing.push_back(slot);
        }
    }
    return missing;
}

// Sections are numbered from zero in the record, so the prefix adds one, and it appears only when
// the file has more than one section. Example: Order text 5 in the second of two sections reads
// "Section 2: Regional override, Order 5".
std::wstring RecordTitle(const LayoutReport& report, const WrittenLayout& record) {
    std::wstring title;
    if (report.sections > 1) {
        title = L"Section " + std::to_wstring(record.section + 1) + L": ";
    }
    if (record.base) {
        return title + L"Base layout";
    }
    return title + L"Regional override, Order " + record.order;
}

// Regions are joined with a comma and space in record order; an override without regions gets a
// placeholder, so the cell is never blank.
std::wstring RegionText(const WrittenLayout& record) {
    if (record.base) {
        return L"every region without an override";
    }
    std::wstring text;
    for (const std::wstring& region : record.regions) {
        text += (text.empty() ? L"" : L", ") + region;
    }
    return text.empty() ? L"(no region)" : text;
}

// An order number written as digits, or -1.
long OrderNumber(const WrittenLayout& record) {
    if (record.base) {
        return 0;
    }
    // At most nine digits keep the value below 1,000,000,000, inside the range of a 32-bit long,
    // so the parse cannot overflow. Example: 0042 gives 42, while 4a, an empty text or a signed
    // one gives -1.
    if (record.order.empty() || record.order.size() > 9) {
        return -1;
    }
    long value = 0;
    for (wchar_t c : record.order) {
        if (c < L'0' || c > L'9') {
            return -1;
        }
        value = value * 10 + (c - L'0');
    }
    return value;
}

// The run's note for a slot of a record, when the run wrote that very text there.
const TileNote* NoteFor(const std::vector<RunLayoutNotes>& notes, const WrittenLayout& record,
                        int slot) {
    // A run layout matches on the numeric order and on the exact, case-sensitive text of this one
    // slot, so a slot whose text changed after the run, even only in case, shows no note; the
    // first match wins.
    long order = OrderNumber(record);
    for (const RunLayoutNotes& layout : notes) {
        if (layout.order == order && layout.layout.slots[slot] == record.layout.slots[slot]) {
            return &layout.notes[slot];
        }
    }
    return nullptr;
}

std::wstring OriginText(const TileNote& note) {
    // Unknown gives an empty text, so the note then holds only its badges, or nothing.
    switch (note.origin) {
    case TileOrigin::AnswerFile:
        return L"from the old answer file";
    case TileOrigin::Registry:
        return L"from the registry";
    case TileOrigin::AddOn:
        return L"add-on: " + note.addOnFile;
    case TileOrigin::BackupItem:
        return L"backup item";
    case TileOrigin::Unknown:
        break;
    }
    return std::wstring();
}

// Tags count from 1 within their group: the first square slot is S1, the first square-or-desktop
// slot D1. The tests rely on wide slots coming before square slots, and square slots before
// square-or-desktop slots.
std::wstring SlotTag(int index) {
    if (index < FirstSquareSlot) {
        return L"W" + std::to_wstring(index - FirstWideSlot + 1);
    }
    if (index < FirstSquareOrDesktopSlot) {
        return L"S" + std::to_wstring(index - FirstSquareSlot + 1);
    }
    return L"D" + std::to_wstring(index - FirstSquareOrDesktopSlot + 1);
}

void AppendTile(std::wstring& page, const LayoutReport& report, const WrittenLayout& record,
                int index, const std::vector<RunLayoutNotes>& notes) {
    const std::wstring& value = record.layout.slots[index];
    const std::wstring slotName = SlotName(index);
    // An empty slot gets only the dashed frame and its tag: no label, class or note.
    if (value.empty()) {
        page += L"<div class=\"tile empty\" data-slot=\"" + slotName + L"\"><span class=\"slot\">" +
                SlotTag(index) + L"</span></div>\n";
        return;
    }
    const WrittenLayout* base = BaseOf(report, record);
    // Example: base {A, B} and override {A, C} in one section. In the override, C is missing from
    // the base, so added; A is in every record of the section, so common. In the base, B is
    // missing from the override, so varies.
    std::wstring kind = L"varies";
    if (!record.base && base != nullptr && !LayoutHolds(base->layout, value)) {
        kind = L"added";
    } else {
        bool everywhere = true;
        for (const WrittenLayout& other : report.records) {
            if (other.section == record.section && !LayoutHolds(other.layout, value)) {
                everywhere = false;
            }
        }
        if (everywhere) {
            kind = L"common";
        }
    }
    const std::wstring escaped = EscapeXmlValue(value);
    page += L"<div class=\"tile " + kind + L"\" data-slot=\"" + slotName + L"\" title=\"" +
            escaped + L"\"><span class=\"label\">" + EscapeXmlValue(TileLabel(value)) +
            L"</span><span class=\"value\">" + escaped + L"</span>";
    // Only a run's note is drawn here; a page made from the file alone passes no notes, so its
    // tiles differ from a run's page only in these note spans.
    const TileNote* note = NoteFor(notes, record, index);
    if (note != nullptr) {
        std::wstring text;
        if (note->required) {
            text += L"<span class=\"badge\">required</span>";
        }
        if (note->movedGroup) {
            text += L"<span class=\"badge\">moved by balancing</span>";
        }
        text += EscapeXmlValue(OriginText(*note));
        page += L"<span class=\"note\">" + text + L"</span>";
    }
    page += L"<span class=\"slot\">" + SlotTag(index) + L"</span></div>\n";
}

void AppendGroup(std::wstring& page, const LayoutReport& report, const WrittenLayout& record,
                 const wchar_t* title, const wchar_t* kind, int first, int count,
                 const std::vector<RunLayoutNotes>& notes) {
    // The kind becomes a second class of the slots grid; only wide switches the grid to two wide
    // columns, the others keep four square columns.
    page += L"<div class=\"group\"><h3>" + std::wstring(title) + L"</h3><div class=\"slots " +
            kind + L"\">\n";
    for (int index = first; index < first + count; ++index) {
        AppendTile(page, report, record, index, notes);
    }
    page += L"</div></div>\n";
}

// The add-on tiles that the run could not place in a record, as a note of the record.
void AppendUnplaced(std::wstring& page, const std::vector<RunLayoutNotes>& notes,
                    const WrittenLayout& record) {
    // Only the first run layout with this order and a non-empty list is drawn, then the method
    // returns; a record whose Order text is not plain digits gets -1 here.
    long order = OrderNumber(record);
    for (const RunLayoutNotes& layout : notes) {
        if (layout.order != order || layout.unplaced.empty()) {
            continue;
        }
        page += L"<div class=\"note unplaced\"><p>Add-on tiles without a place here:</p><ul>\n";
        for (const std::wstring& line : layout.unplaced) {
            page += L"<li>" + EscapeXmlValue(line) + L"</li>\n";
        }
        page += L"</ul></div>\n";
        return;
    }
}

void AppendSummary(std::wstring& page, const LayoutReport& report) {
    page += L"<table class=\"summary\">\n<tr><th>Record</th><th>Regions</th><th>Wide</th>"
            L"<th>Square</th><th>Square or desktop</th><th>Differ from base</th>"
            L"<th>Tiles that differ</th></tr>\n";
    for (std::size_t n = 0; n < report.records.size(); ++n) {
        const WrittenLayout& record = report.records[n];
        const WrittenLayout* base = BaseOf(report, record);
        std::vector<std::wstring> added;
        std::vector<std::wstring> removed;
        // Only an override with a base in its section is diffed; a base row, or an override
        // without a base, shows 0 and an empty diff cell. Example: base {A, B} and override {A, C}
        // give "+ C" and a struck-out "B", with 2 in the differ column.
        if (!record.base && base != nullptr) {
            added = Missing(record.layout, base->layout);
            removed = Missing(base->layout, record.layout);
        }
        std::wstring diff;
        for (const std::wstring& value : added) {
            diff += L"<span class=\"plus\" title=\"" + EscapeXmlValue(value) + L"\">+ " +
                    EscapeXmlValue(TileLabel(value)) + L"</span>";
        }
        for (const std::wstring& value : removed) {
            diff += L"<span class=\"minus\" title=\"" + EscapeXmlValue(value) + L"\">\x2212 " +
                    EscapeXmlValue(TileLabel(value)) + L"</span>";
        }
        // The row number n + 1 matches the id "record-" + (n + 1) that RenderReportPage gives the
        // same record's section, so the link jumps there.
        page += L"<tr class=\"row\" data-record=\"" + std::to_wstring(n + 1) +
                L"\"><td><a href=\"#record-" + std::to_wstring(n + 1) + L"\">" +
                EscapeXmlValue(RecordTitle(report, record)) + L"</a></td><td>" +
                EscapeXmlValue(RegionText(record)) + L"</td><td class=\"count wide\">" +
                std::to_wstring(CountFilled(record.layout, FirstWideSlot, WideSlotCount)) +
                L"</td><td class=\"count square\">" +
                std::to_wstring(CountFilled(record.layout, FirstSquareSlot, SquareSlotCount)) +
                L"</td><td class=\"count square-or-desktop\">" +
                std::to_wstring(CountFilled(record.layout, FirstSquareOrDesktopSlot,
                                            SquareOrDesktopSlotCount)) +
                L"</td><td class=\"count differ\">" +
                std::to_wstring(added.size() + removed.size()) + L"</td><td class=\"diff\">" +
                diff + L"</td></tr>\n";
    }
    page += L"</table>\n";
}

} // namespace

std::wstring RenderReportPage(const LayoutReport& report, const std::wstring& source,
                              const std::vector<RunLayoutNotes>& notes) {
    std::wstring page = L"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                        L"<title>Start layout report</title>\n<style>";
    page += PageStyle;
    page += L"</style>\n</head>\n<body>\n<h1>Start layout report</h1>\n<p class=\"source\">Answer "
            L"file: " +
            EscapeXmlValue(source) + L"</p>\n";
    // The legend about run notes carries the class note as well, so a run's page and the page of
    // the same file read later differ only in elements of that class.
    if (!notes.empty()) {
        page += L"<p class=\"note legend\">Written by the run that made this layout: each tile "
                L"names where it came from; <span class=\"badge\">required</span> tiles are "
                L"listed under [Requirement]; <span class=\"badge\">moved by balancing</span> "
                L"tiles changed between the wide and square groups.</p>\n";
    }
    // With no records the summary and its legend are left out, and the loop below writes no
    // sections.
    if (report.records.empty()) {
        page += L"<p class=\"empty-file\">The answer file holds no StartTiles section.</p>\n";
    } else {
        page += L"<p class=\"legend\">Blue-grey tiles stand in every layout; orange tiles are "
                L"added by a region; empty slots are dashed.</p>\n";
        AppendSummary(page, report);
    }
    for (std::size_t n = 0; n < report.records.size(); ++n) {
        const WrittenLayout& record = report.records[n];
        page += L"<section class=\"record\" id=\"record-" + std::to_wstring(n + 1) +
                L"\" data-order=\"" + EscapeXmlValue(record.order) + L"\">\n<h2>" +
                EscapeXmlValue(RecordTitle(report, record)) +
                L"</h2>\n<p class=\"regions\">Regions: " + EscapeXmlValue(RegionText(record)) +
                L"</p>\n<div class=\"groups\">\n";
        AppendGroup(page, report, record, L"Wide tiles", L"wide", FirstWideSlot, WideSlotCount,
                    notes);
        AppendGroup(page, report, record, L"Square tiles", L"square", FirstSquareSlot,
                    SquareSlotCount, notes);
        AppendGroup(page, report, record, L"Square or desktop tiles", L"square-or-desktop",
                    FirstSquareOrDesktopSlot, SquareOrDesktopSlotCount, notes);
        page += L"</div>\n";
        AppendUnplaced(page, notes, record);
        page += L"</section>\n";
    }
    page += L"</body>\n</html>\n";
    return page;
}
