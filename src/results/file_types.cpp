// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/file_types.h"

#include <array>
#include <initializer_list>

#include "support/text.h"

namespace pellorin {

namespace {

// Spellings are compared with the whole extension, case and all, which is why each row lists both
// case forms; ".Doc" matches nothing.
struct TypeRow {
    const char* description;
    std::initializer_list<const char*> spellings;
    // Spellings tested on the last characters of the whole name instead of the extension.
    std::initializer_list<const char*> nameSuffixes;
};

// The table is built once, on the first call. Rows are tried in order and the first match wins.
// The array size must cover the initializer count, and surplus rows would be empty and match
// nothing.
const std::array<TypeRow, 37>& typeTable() {
    static const std::array<TypeRow, 37> rows{{
        {"Microsoft Word File", {".DOC", ".doc", ".docx", ".DOCX"}, {}},
        {"Microsoft Power Point File",
         {".PPT", ".ppt", ".PPTX", ".pptx", ".PPSX", ".ppsx", ".PPS", ".pps"},
         {}},
        {"Microsoft Excel File", {".XLS", ".xls", ".XLSX", ".xlsx"}, {}},
        {"Icon file", {".ICO", ".ico"}, {}},
        {"PDF file", {".PDF", ".pdf"}, {}},
        {"Executable file", {".EXE", ".exe", ".bat", ".BAT", ".com", ".COM"}, {}},
        {"Font file", {".FON", ".fon", ".FNT", ".fnt", ".OTF", ".otf"}, {".TTF", ".ttf"}},
        {"Image File",
         {".PS",  ".ps",  ".AI",  ".ai",  ".bmp", ".GIF", ".gif", ".PNG", ".png", ".PSD",  ".psd",
          ".PSP", ".psp", ".THM", ".thm", ".TIF", ".tif", ".DRW", ".drw", ".DXF", ".dxf",  ".EPS",
          ".eps", ".SVG", ".svg", ".JPG", ".jpg", ".MNG", ".mng", ".PCT", ".pct", ".JPEG", ".jpeg"},
         {".BMP"}},
        {"Winzip File",
         {".ZIP", ".zip", ".RAR", ".rar", ".7Z", ".7z", ".DEB", ".deb", ".GZ", ".gz", ".PKG",
          ".pkg", ".SEA", ".sea", ".SIT", ".sit", ".SITX", ".sitx"},
         {}},
        {"Web file",
         {".htm", ".HTM", ".HTML", ".html", ".ASP", ".asp", ".ASPX", ".aspx", ".CSS", ".css", ".JS",
          ".js", ".JSP", ".jsp", ".PHP", ".php", ".XHTML", ".xhtml"},
         {}},
        {"Help File", {".chm", ".CHM"}, {}},
        {"Registry file", {".REG", ".reg"}, {}},
        {"Sound file",
         {".WAV",  ".wav",  ".AU",  ".au",  ".MP3", ".mp3", ".M4A", ".m4a", ".MID", ".mid",
          ".MIDI", ".midi", ".MPA", ".mpa", ".WMA", ".wma", ".AMR", ".amr", ".RA",  ".ra",
          ".RAM",  ".ram",  ".M3U", ".m3u", ".IFF", ".iff", ".AIF", ".aif", ".AAC", ".aac"},
         {}},
        {"Video File",
         {".AVI", ".avi", ".MOV", ".mov", ".MKV", ".mkv", ".FLV", ".flv", ".ASX", ".asx",
          ".ASF", ".asf", ".3GP", ".3gp", ".3G2", ".3g2", ".MP4", ".mp4", ".MPG", ".mpg",
          ".SWF", ".swf", ".VOB", ".vob", ".WMV", ".wmv", ".QT",  ".qt",  ".RM",  ".rm"},
         {}},
        {"C++ file", {".CPP", ".cpp"}, {".C", ".c"}},
        {"Backup File",
         {".BAK", ".bak", ".BUP", ".bup", ".GHO", ".gho", ".OLD", ".old", ".ORI", ".ori"},
         {}},
        {"Scripting File", {".VB", ".vb"}, {".WS", ".ws"}},
        {"System File", {".LNK", ".lnk", ".sys"}, {".SYS"}},
        {"Disk File", {".ISO", ".iso", ".VCD", ".vcd"}, {}},
        {"Database File", {".MDBX", ".mdbx", ".SQL", ".sql", ".MDB", ".mdb", ".DB", ".db"}, {}},
        {"Java Source Code File", {".JAVA", ".java"}, {}},
        {"Program Information File", {".PIF", ".pif"}, {}},
        {"BitTorrent File", {".TORRENT", ".torrent"}, {}},
        {"Perl Script File", {".PL", ".pl"}, {}},
        {"Temporary File", {".TMP", ".tmp"}, {}},
        {"Header file", {}, {".H", ".h"}},
        {"Windows Installer Package File", {".MSI", ".msi"}, {}},
        {"Rich Text Format File", {".RTF", ".rtf"}, {}},
        {"Mail Message File", {".MSG", ".msg"}, {}},
        {"Comma Separated Values File", {".CSV", ".csv"}, {}},
        {"Data File", {".DAT", ".dat"}, {}},
        {"Dynamic Link Library File", {".DLL", ".dll"}, {}},
        {"XML File", {".XML", ".xml"}, {}},
        {"Microsoft Works Spreadsheet File", {".WKS", ".wks"}, {}},
        {"Text file", {".TXT", ".txt", ".LOG", ".log"}, {}},
        {"vCard File", {".vcf", ".VCF"}, {}},
        {"Contact File", {".contact", ".CONTACT"}, {}},
    }};
    return rows;
}

// The comparison is case sensitive, like the spellings.
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view fileExtension(std::string_view name) {
    // The last dot decides, and the dot is kept: "a.tar.gz" gives ".gz", ".bashrc" gives
    // ".bashrc", and a name without a dot gives empty.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return name.substr(dot);
}

std::string describeFileType(std::string_view name, std::string_view extension) {
    std::string ext = trim(extension);
    // A blank extension, or one that trims to nothing, skips the table.
    if (ext.empty()) return "File";
    for (const auto& row : typeTable()) {
        // A row's suffixes are tried only after its own spellings and after every earlier row. The
        // suffixes test the name even when the extension differs: for name "notes.c" with
        // extension ".txt", the C++ row comes before the text row and wins.
        for (const char* s : row.spellings)
            if (ext == s) return row.description;
        // These rows are matched on the end of the name, as names such as "x.c" and "y.SYS"
        // always were; for a name whose extension is the spelling the result is the same.
        for (const char* s : row.nameSuffixes)
            if (endsWith(name, s)) return row.description;
    }
    // This covers unknown extensions, including spellings differing only in case, such as ".Pdf".
    return "File";
}

}  // namespace pellorin
