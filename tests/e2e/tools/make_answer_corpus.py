#!/usr/bin/env python3
"""Writes the answer_* scenarios: answer files in the shapes that people, templates and generators
give them, each run twice in the default mode on both builds. What a run must leave is judged by
the runner's XML oracle (tests/e2e/answer_oracle.py, Python's own parser), not by expected bytes:
the result is well-formed, each oobeSystem Shell-Setup component holds one section as its first
child, everything else is as it was, and the second run keeps the first run's layouts. The refused
shapes (not well-formed XML, no place for the section) expect their exact log and an untouched
answer file.

Run it from anywhere; it rewrites tests/e2e/scenarios/answer_* in place.
"""

import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIOS = os.path.join(HERE, "..", "scenarios")
EXAMPLES = os.path.join(HERE, "..", "..", "..", "examples", "image")
sys.path.insert(0, os.path.join(HERE, ".."))

import registry_file  # noqa: E402

CONFIG = """[Path]
LogPath=C:\\Logs
TilesDataPath=C:\\Tools\\Tiles

[Requirement]
AppIdOrPath1=Microsoft.WindowsStore_8wekyb3d8bbwe!App

[OnlySupportSquare]
AppIdOrPath1=Microsoft.ZuneVideo_8wekyb3d8bbwe!Microsoft.ZuneVideo
"""

TILES = {
    "10-Contoso.Photos.ini": "[TileInfo]\nType=Modern\nAppIdOrPath=Contoso.Photos_1a2b3c!App\n"
                             "DefaultSize=Wide\nSortScore=20\n",
    "30-Fabrikam.Maps.ini": "[TileInfo]\nType=Modern\nAppIdOrPath=Fabrikam.Maps_9z8y7x!App\n"
                            "DefaultSize=Square\nOnlySupportSquare=True\nSortScore=5\n\n"
                            "[SupportRegion]\nRegion1=US\nRegion2=CA\n",
    "40-Fabrikam.Routen.ini": "[TileInfo]\nType=Modern\nAppIdOrPath=Fabrikam.Routen_9z8y7x!App\n"
                              "DefaultSize=Wide\nSortScore=8\n\n[SupportRegion]\nRegion1=DE\n"
                              "Region2=AT\n",
    "50-Litware.Games.ini": "[TileInfo]\nType=Modern\nAppIdOrPath=Litware.Games_5e6f7g!App\n"
                            "DefaultSize=Square\nSortScore=-3\n\n[SupportRegion]\nRegion1=us\n",
}

XMLNS = ('xmlns:wcm="http://schemas.microsoft.com/WMIConfig/2002/State" '
         'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"')
COMPONENT = ('name="Microsoft-Windows-Shell-Setup" processorArchitecture="amd64" '
             'publicKeyToken="31bf3856ad364e35" language="neutral" versionScope="nonSxS" ' + XMLNS)

SECTION = """            <StartTiles>
                <WideTiles>
                    <WideTile1>
                        <AppId>Microsoft.BingNews_8wekyb3d8bbwe!AppexNews</AppId>
                    </WideTile1>
                </WideTiles>
                <SquareTiles>
                    <SquareTile2>
                        <AppId>Answer.Notes_1!App &amp; more</AppId>
                    </SquareTile2>
                </SquareTiles>
                <RegionalOverrides>
                    <RegionalOverride>
                        <Order>01</Order>
                        <Regions>
                            <Region>
                                <Key>1</Key>
                                <CountryOrRegionID>FR</CountryOrRegionID>
                            </Region>
                        </Regions>
                        <WideTiles>
                            <WideTile2>
                                <AppId>HandMade.France_1!App</AppId>
                            </WideTile2>
                        </WideTiles>
                        <SquareTiles>
                        </SquareTiles>
                    </RegionalOverride>
                </RegionalOverrides>
            </StartTiles>
"""


def sim(section=SECTION, shell_setup_open=None, extra_oobe=""):
    """An answer file as Windows SIM writes it."""
    opening = shell_setup_open or f"        <component {COMPONENT}>\n"
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<unattend xmlns="urn:schemas-microsoft-com:unattend">\n'
            '    <settings pass="specialize">\n'
            f'        <component {COMPONENT}>\n'
            '            <ComputerName>*</ComputerName>\n'
            '        </component>\n'
            '    </settings>\n'
            '    <settings pass="oobeSystem">\n'
            '        <component name="Microsoft-Windows-International-Core" '
            'processorArchitecture="amd64" publicKeyToken="31bf3856ad364e35" language="neutral" '
            f'versionScope="nonSxS" {XMLNS}>\n'
            '            <UILanguage>en-US</UILanguage>\n'
            '        </component>\n' + extra_oobe + opening + section +
            '            <OOBE>\n'
            '                <HideEULAPage>true</HideEULAPage>\n'
            '                <ProtectYourPC>1</ProtectYourPC>\n'
            '            </OOBE>\n'
            '        </component>\n'
            '    </settings>\n'
            '</unattend>\n')


def crlf(text):
    return text.replace("\n", "\r\n")


MULTILINE = ("        <component\n"
             '            name="Microsoft-Windows-Shell-Setup"\n'
             '            processorArchitecture="amd64"\n'
             '            publicKeyToken="31bf3856ad364e35"\n'
             '            language="neutral"\n'
             '            versionScope="nonSxS"\n'
             '            xmlns:wcm="http://schemas.microsoft.com/WMIConfig/2002/State"\n'
             "        >\n")

REORDERED = ("        <component xmlns:wcm='http://schemas.microsoft.com/WMIConfig/2002/State' "
             "language = 'neutral' name = 'Microsoft-Windows-Shell-Setup' "
             "processorArchitecture='amd64' publicKeyToken='31bf3856ad364e35' "
             "versionScope='nonSxS'>\n")

ONE_LINE_TILES = """            <StartTiles>
                <WideTiles><WideTile1><AppId>Microsoft.BingNews_8wekyb3d8bbwe!AppexNews</AppId></WideTile1><WideTile3 wcm:action="add"><AppId>OneLine.Third_1!App</AppId></WideTile3 ></WideTiles>
                <SquareTiles><SquareTile2 ><AppId>OneLine.Square_1!App</AppId></SquareTile2></SquareTiles>
            </StartTiles>
"""

TEMPLATE = ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<unattend xmlns="urn:schemas-microsoft-com:unattend">\n'
            '   <!-- Vorlage für die Fertigung: überprüft am 3. März -->\n'
            '   <settings pass="oobeSystem">\n'
            '   %{ for component in components }\n'
            f'      <component {COMPONENT}>\n'
            '         <StartTiles>\n'
            '            <WideTiles>\n'
            '               <WideTile1>\n'
            '                  <AppId>Template.News_1!App</AppId>\n'
            '               </WideTile1>\n'
            '            </WideTiles>\n'
            '            <SquareTiles/>\n'
            '         </StartTiles>\n'
            '         <TimeZone>W. Europe Standard Time</TimeZone>\n'
            '      </component>\n'
            '   %{ endfor }\n'
            '   </settings>\n'
            '</unattend>')

MINIFIED = ('<?xml version="1.0" encoding="utf-8"?><unattend xmlns="urn:schemas-microsoft-com:'
            'unattend"><settings pass="oobeSystem"><component name="Microsoft-Windows-Shell-Setup" '
            'processorArchitecture="amd64"><StartTiles><WideTiles><WideTile1><AppId>Mini.News_1!App'
            '</AppId></WideTile1></WideTiles><SquareTiles></SquareTiles></StartTiles><OOBE>'
            '<HideEULAPage>true</HideEULAPage></OOBE></component></settings></unattend>')

DUAL = ("        <component name=\"Microsoft-Windows-Shell-Setup\" processorArchitecture=\"x86\" "
        "publicKeyToken=\"31bf3856ad364e35\" language=\"neutral\" versionScope=\"nonSxS\">\n"
        "            <OOBE>\n"
        "                <HideEULAPage>true</HideEULAPage>\n"
        "            </OOBE>\n"
        "        </component>\n")

# Each shape: (name, answer file bytes, about).
SHAPES = [
    ("answer_sim_layout", b"\xef\xbb\xbf" + crlf(sim()).encode(),
     "The layout Windows SIM writes (byte-order mark, CR LF, one element a line), with a section "
     "whose override for FR no add-on tile names: the override is named in the log."),
    ("answer_multiline_start_tag", crlf(sim(shell_setup_open=MULTILINE)).encode(),
     "The Shell-Setup start tag with one attribute a line and its > on a line of its own: the "
     "section used to land inside the start tag."),
    ("answer_minified", MINIFIED.encode(),
     "The whole answer file on one line: the section used to land after the root element."),
    ("answer_commented_component_first",
     crlf(sim(extra_oobe="        <!--\n        <component name=\"Microsoft-Windows-Shell-Setup\">"
                         "\n        </component>\n        -->\n")).encode(),
     "A commented-out Shell-Setup component before the real one: the section used to go into the "
     "comment."),
    ("answer_empty_section", crlf(sim(section="            <StartTiles />\n")).encode(),
     "An empty, self-closing StartTiles: it used to stay beside a second section."),
    ("answer_reordered_attributes", sim(shell_setup_open=REORDERED).encode(),
     "A generated file: LF line ends, no byte-order mark, name not the first attribute, single "
     "quotes, blanks around =: it used to count as having no Shell-Setup component."),
    ("answer_tiles_on_one_line", crlf(sim(section=ONE_LINE_TILES)).encode(),
     "Tiles and values on one line, tile start tags with an attribute or a blank: values used to "
     "be read from the next tile's markup, or the tile ignored."),
    ("answer_template_lines", TEMPLATE.encode(),
     "Three-blank indentation, template lines between elements, a comment outside ASCII, an "
     "empty self-closing SquareTiles, no final line break."),
    ("answer_self_closing_component", None,
     "A self-closing Shell-Setup component: it becomes a start tag, the section and an end tag."),
    ("answer_two_architectures", crlf(sim(extra_oobe=DUAL)).encode(),
     "Shell-Setup components for x86 and amd64 in the oobeSystem pass: each receives a section, "
     "so that the layout holds whichever architecture the image has."),
]


def self_closing_answer():
    return crlf('<?xml version="1.0" encoding="utf-8"?>\n'
                '<unattend xmlns="urn:schemas-microsoft-com:unattend">\n'
                '    <settings pass="oobeSystem">\n'
                f'        <component {COMPONENT} />\n'
                '    </settings>\n'
                '</unattend>\n').encode()


REFUSED = [
    # name, answer text, builds, about
    ("answer_refused_mismatched_tag", sim().replace("</OOBE>", "</Oobe>"), None,
     "An end tag that does not match its start tag."),
    ("answer_refused_unclosed_comment", sim().replace("</unattend>\n", "<!-- left open\n"), None,
     "A comment never closed at the end of the file."),
    ("answer_refused_bad_quoting", sim().replace('pass="oobeSystem"', 'pass="oobeSystem\''), None,
     "An attribute value opened with a double quote and closed with a single one."),
    ("answer_refused_stray_less_than", sim().replace("<ComputerName>*", "<ComputerName>a < b"),
     None, "A stray < in text."),
    ("answer_refused_two_roots", sim() + "<unattend/>\n", None, "A second root element."),
    ("answer_refused_text_after_root", sim() + "done\n", None, "Text after the root element."),
    ("answer_refused_stray_ampersand", sim().replace("<ComputerName>*", "<ComputerName>R&D"),
     "native", "A stray & in text."),
    ("answer_refused_undefined_entity", sim().replace("<ComputerName>*", "<ComputerName>&nbsp;"),
     "native", "An entity that no declaration defines."),
    ("answer_refused_duplicate_attribute",
     sim().replace('<settings pass="oobeSystem">', '<settings pass="oobeSystem" pass="x">'),
     "native", "The same attribute twice in a start tag."),
]

WINE_LENIENT = """
Native only: Wine's XmlLite accepts this file (it does not check this rule), while XmlLite on
Windows and expat refuse it; the unit tests of the native build cover the refusal too.
"""

NOT_WELL_FORMED_LOG = ("[TIME]\tProgram Start...\n"
                       "[TIME]\tThe answer file is not well-formed XML (line *, column *: *); "
                       "it is left unchanged.\n"
                       "[TIME]\tUpdate unattend failed.")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.replace("\n", "\r\n").encode())


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def registry_lines(cleared):
    """The runner's normal form of the seed registry, or of it with every value deleted."""
    registry = registry_file.parse_reg_file(os.path.join(EXAMPLES, "HKLM.reg"))
    lines = registry_file.normal_form(registry)
    if cleared:
        lines = [line for line in lines if line.startswith("[")]
    return "".join(line + "\n" for line in lines)


def scenario(name, answer, about, exit_code=0, builds=None, log=None, log_contains=None,
             checked=True, backup=False):
    folder = os.path.join(SCENARIOS, name)
    shutil.rmtree(folder, ignore_errors=True)
    image = os.path.join(folder, "image")
    write(os.path.join(image, "Tools", "Tilewright.ini"), CONFIG)
    for file_name, text in TILES.items():
        write(os.path.join(image, "Tools", "Tiles", file_name), text)
    write(os.path.join(image, "Windows", "Panther", "unattend.xml"), answer)
    shutil.copyfile(os.path.join(EXAMPLES, "HKLM.reg"), os.path.join(folder, "registry.reg"))
    write_text(os.path.join(folder, "about.txt"), about.strip() + "\n")
    expected = os.path.join(folder, "expected")
    write_text(os.path.join(expected, "exit_code"), f"{exit_code}\n")
    if builds:
        write_text(os.path.join(folder, "builds"), builds + "\n")
    if checked:
        write_text(os.path.join(folder, "repeat"), "2\n")
        write_text(os.path.join(expected, "answer_check"), "")
        write_text(os.path.join(expected, "rerun_check"), "")
        write_text(os.path.join(expected, "absent"),
                   "Tools/unattend.temp.xml\nTools/unattend.staged.xml\n")
        write_text(os.path.join(expected, "registry.txt"), registry_lines(cleared=True))
    else:
        write_text(os.path.join(expected, "unchanged"), "Windows/Panther/unattend.xml\n")
        write_text(os.path.join(expected, "absent"),
                   "Tools/unattend.temp.xml\nTools/unattend.staged.xml\n" +
                   ("" if backup else "Windows/Panther/unattend.save.xml\n"))
        write_text(os.path.join(expected, "registry.txt"), registry_lines(cleared=False))
    if log is not None:
        write_text(os.path.join(expected, "log.txt"), log)
    if log_contains:
        write_text(os.path.join(expected, "log_contains"), "".join(l + "\n" for l in log_contains))
    if exit_code != 0:
        # The native build says on standard error that the run failed.
        write_text(os.path.join(expected, "stderr.native"),
                   "tilewright: default mode failed (exit %d); see [IMAGE]/Logs/Tilewright.log\n"
                   % exit_code)


def main():
    for name, answer, about in SHAPES:
        if answer is None:
            answer = self_closing_answer()
        lines = ["Update unattend succeeded."]
        if name == "answer_sim_layout":
            lines.insert(0, "The old StartTiles section had regional overrides for regions that "
                            "the new one will not have: FR.")
        scenario(name, answer, about + "\n\nRun twice; the runner's XML oracle judges the answer "
                 "file after each run and compares the layouts of the two runs.",
                 log_contains=lines)
    for name, text, builds, about in REFUSED:
        about = (about + " The answer file is not well-formed XML: it is refused before anything "
                 "changes (no backup, no rewrite, the registry untouched), exit code 1.")
        if builds:
            about += "\n" + WINE_LENIENT
        scenario(name, crlf(text).encode(), about, exit_code=1, builds=builds,
                 log=NOT_WELL_FORMED_LOG, checked=False)
    scenario("answer_shell_setup_only_in_other_passes",
             crlf(sim().replace('<settings pass="oobeSystem">', '<settings pass="auditUser">')
                  ).encode(),
             "The only Shell-Setup components are in the specialize and auditUser passes: there is "
             "no place for the section (Windows reads it only in oobeSystem). The run fails, exit "
             "code 1, the answer file unchanged.",
             exit_code=1, checked=False, backup=True,
             log_contains=["The answer file has no oobeSystem Microsoft-Windows-Shell-Setup "
                           "component to hold the Start layout; it is left unchanged.",
                           "Update unattend failed."])


if __name__ == "__main__":
    main()
