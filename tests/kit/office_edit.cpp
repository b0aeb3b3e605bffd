/*
 * Edits workbooks by driving a headless LibreOffice with a Basic macro. The step functions only
 * build tab-separated command lines; nothing happens until run() writes them to a script file.
 * run() starts LibreOffice twice on a profile inside the work folder: once to create the profile,
 * then, with the macro put into it, to carry out the script. The macro reports through a ".done"
 * file next to the script, and run() turns that into an empty string for success or an error text.
 */
#include "kit/office_edit.h"

#include <fstream>
#include <map>

#include "kit/run_program.h"
#include "kit/temp_dir.h"
#include "kit/workbook_files.h"

namespace telvane::kit::office {
namespace {

// The macro reads the script named by TELVANE_OFFICE_SCRIPT line by line and writes
// "{script}.done" holding "ok" or the error it met, then ends LibreOffice.
constexpr const char* kMacro = R"BASIC(Sub Main
  Dim scriptPath As String, cmdLine As String, f As Variant
  Dim sfa As Object, tis As Object, doc As Object
  Dim loadArgs(0) As New com.sun.star.beans.PropertyValue
  Dim saveArgs(0) As New com.sun.star.beans.PropertyValue
  scriptPath = Environ("TELVANE_OFFICE_SCRIPT")
  On Error GoTo Failed
  sfa = createUnoService("com.sun.star.ucb.SimpleFileAccess")
  tis = createUnoService("com.sun.star.io.TextInputStream")
  tis.setInputStream(sfa.openFileRead(ConvertToURL(scriptPath)))
  tis.setEncoding("UTF-8")
  Do While Not tis.isEOF()
    cmdLine = tis.readLine()
    ' The last line comes with its line end.
    Do While Len(cmdLine) > 0 And (Right(cmdLine, 1) = Chr(10) Or Right(cmdLine, 1) = Chr(13))
      cmdLine = Left(cmdLine, Len(cmdLine) - 1)
    Loop
    f = Split(cmdLine, Chr(9))
    Select Case f(0)
      Case "open"
        loadArgs(0).Name = "Hidden"
        loadArgs(0).Value = True
        doc = StarDesktop.loadComponentFromURL(ConvertToURL(f(1)), "_blank", 0, loadArgs())
      Case "type"
        doc.Sheets.getByName(f(1)).getCellRangeByName(f(2)).setFormula(f(3))
      Case "insert_column"
        doc.Sheets.getByName(f(1)).Columns.insertByIndex(CLng(f(2)), 1)
      Case "add_sheet"
        doc.Sheets.insertNewByName(f(1), CInt(f(2)))
      Case "move_sheet"
        doc.Sheets.moveByName(f(1), CInt(f(2)))
      Case "save"
        saveArgs(0).Name = "FilterName"
        saveArgs(0).Value = "Calc MS Excel 2007 XML"
        doc.storeToURL(ConvertToURL(f(1)), saveArgs())
        doc.close(True)
    End Select
  Loop
  tis.closeInput()
  Report(scriptPath, "ok")
  StarDesktop.terminate()
  Exit Sub
Failed:
  Report(scriptPath, "error " & Err & " at line " & Erl & ": " & Error$ & " (" & cmdLine & ")")
  StarDesktop.terminate()
End Sub

Sub Report(scriptPath As String, text As String)
  Dim n As Integer
  n = FreeFile
  Open scriptPath & ".done" For Output As #n
  Print #n, text
  Close #n
End Sub
)BASIC";

// The macro is stored as the text of an XML element, and its Basic code uses & to join strings and
// > to compare. Going character by character means the & of an entity just written is not escaped
// again.
std::string xml_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The macro splits each line at tabs and picks fields by position, so a part must not hold a tab
// or line break. An empty later part keeps its place: "type", "S", "A1", "" ends in a tab, and
// f(3) is then empty.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '\t';
    out += p;
  }
  return out;
}

ProgramResult soffice(const std::filesystem::path& profile, const std::vector<std::string>& args,
                      const std::filesystem::path& scratch,
                      const std::map<std::string, std::string>& env = {}) {
  Program p{.executable = find_soffice().string(), .env = env, .timeout_seconds = 180};
  std::vector<std::string> all = {"--headless", "--norestore", "--nologo",
                                  "-env:UserInstallation=file://" + profile.string()};
  all.insert(all.end(), args.begin(), args.end());
  return run_program(p, all, scratch);
}

}  // namespace

Step open(const std::filesystem::path& workbook) { return {joined({"open", workbook.string()})}; }
// The macro enters the value with setFormula, so "=A1+1" becomes a formula and "12" a number, not
// text.
Step type(std::string_view sheet, std::string_view cell, std::string_view value) {
  return {joined({"type", sheet, cell, value})};
}
// The index counts from 0: with 0 the new column goes in before A.
Step insert_column(std::string_view sheet, int index) {
  return {joined({"insert_column", sheet, std::to_string(index)})};
}
Step add_sheet(std::string_view name, int position) {
  return {joined({"add_sheet", name, std::to_string(position)})};
}
Step move_sheet(std::string_view name, int position) {
  return {joined({"move_sheet", name, std::to_string(position)})};
}
// Saving also closes the document, so further edits need another open step first.
Step save_xlsx(const std::filesystem::path& path) { return {joined({"save", path.string()})}; }

std::string cell_name(std::size_t column, std::size_t row) {
  std::string letters;
  // Letters have no zero digit, hence the n - 1 in both places. Column 27 starts with n = 28: 27 %
  // 26 gives B, 27 / 26 leaves 1, which gives A, so row 5 yields "AB5". The column counts from 0,
  // while the row is written as given.
  for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
    letters.insert(letters.begin(), char('A' + (n - 1) % 26));
  return letters + std::to_string(row);
}

std::string run(const std::vector<Step>& steps, const std::filesystem::path& work_dir) {
  if (find_soffice().empty()) return "LibreOffice is not installed";
  const auto profile = work_dir / "lo-profile";
  std::filesystem::create_directories(work_dir);
  // A first start lays out the profile; our macro then replaces its empty standard module.
  const ProgramResult init = soffice(profile, {"--terminate_after_init"}, work_dir);
  if (init.exit_code != 0) return "LibreOffice did not start: " + init.out + init.err;
  // This file is the one the macro replaces, so its absence means the first start did not lay out
  // the profile as expected.
  const auto module = profile / "user" / "basic" / "Standard" / "Module1.xba";
  if (!std::filesystem::exists(module)) return "LibreOffice profile has no standard Basic module";
  {
    // The block closes the stream, so the whole module is on disk before LibreOffice starts again.
    std::ofstream out(module, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE script:module PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" "
           "\"module.dtd\">\n"
           "<script:module xmlns:script=\"http://openoffice.org/2000/script\" script:name=\"Module1\" "
           "script:language=\"StarBasic\">"
        << xml_escaped(kMacro) << "</script:module>\n";
  }
  const auto script = work_dir / "office-script.txt";
  {
    std::ofstream out(script, std::ios::binary);
    // One step per line, in the order given; a step works on the document that the latest open
    // step loaded.
    for (const Step& s : steps) out << s.line << '\n';
  }
  const ProgramResult ran =
      soffice(profile, {"vnd.sun.star.script:Standard.Module1.Main?language=Basic&location=application"},
              work_dir, {{"TELVANE_OFFICE_SCRIPT", script.string()}});
  if (ran.timed_out) return "LibreOffice did not finish the macro";
  // The outcome is taken from the report file, not from the exit code of this second start,
  // because an error inside the macro is caught there and LibreOffice still ends normally.
  const std::string done = read_file(script.string() + ".done");
  // Only the start is compared, since Print # puts a line end after "ok".
  if (done.rfind("ok", 0) == 0) return {};
  return done.empty() ? "the macro did not run: " + ran.out + ran.err : done;
}

}  // namespace telvane::kit::office
