/*
 * Produces workbook files for tests and takes them apart again. Ordinary ones come from
 * libxlsxwriter; unusual ones are put together as text parts by minimal_xlsx and sheet_xml and
 * packed by write_zip, which does not look at the content. soffice_convert runs LibreOffice as a
 * child process and waits for it. On the reading side, read_book goes through read_workbook, while
 * read_part fetches the bytes of a single zip entry.
 */
#include "kit/workbook_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <xlsxwriter.h>
#include <zip.h>

#include <stdexcept>

#include "kit/workbook_probe.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace telvane::kit {

void write_text_workbook(const std::filesystem::path& path, const std::vector<TextSheet>& sheets) {
  lxw_workbook* wb = workbook_new(path.string().c_str());
  if (!wb) throw std::runtime_error("workbook_new failed: " + path.string());
  for (const auto& sheet : sheets) {
    // A null name makes libxlsxwriter choose the default one, such as Sheet1.
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.name.empty() ? nullptr : sheet.name.c_str());
    for (std::size_t r = 0; r < sheet.rows.size(); ++r)
      for (std::size_t c = 0; c < sheet.rows[r].size(); ++c)
        if (!sheet.rows[r][c].empty())
          worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                 sheet.rows[r][c].c_str(), nullptr);
  }
  // The file is written here, so errors with the path or disk show up only now. The call also
  // frees the workbook, even when it fails.
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("workbook_close failed: " + path.string());
}

void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
  int err = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) throw std::runtime_error("zip_open failed: " + path.string());
  for (const auto& [name, content] : entries) {
    // libzip does not copy the content (the last argument 0 also leaves it with the caller); it is
    // read in zip_close, so `entries` must stay unchanged until then.
    zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
    // With ZIP_FL_OVERWRITE a repeated entry name replaces the earlier entry, so the last content
    // wins.
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      // The archive owns the source only after a successful add; on failure it is still ours to
      // free.
      if (src) zip_source_free(src);
      zip_discard(z);
      throw std::runtime_error("zip_file_add failed: " + name);
    }
  }
  if (zip_close(z) != 0) {
    // A failed zip_close leaves the archive open, so it has to be discarded.
    zip_discard(z);
    throw std::runtime_error("zip_close failed: " + path.string());
  }
}

std::string sheet_xml(std::string_view rows) {
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
             "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetData>") +
         std::string(rows) + "</sheetData></worksheet>";
}

// The XML arguments are inserted as they are, without escaping or checks, so a test can pass
// broken documents. `workbook_pr` lands just before <sheets>.
ZipEntries minimal_xlsx(const std::vector<std::string>& sheets, const std::string& shared_strings_xml,
                        const std::string& styles_xml, const std::string& workbook_pr) {
  const std::string rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  ZipEntries out;
  out.emplace_back("[Content_Types].xml",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
  out.emplace_back("_rels/.rels",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                   "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                   "Id=\"rId1\" Type=\"" +
                       rel_ns + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>");
  std::string wb =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
      rel_ns + "\">" + workbook_pr + "<sheets>";
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // One number ties the pieces together: sheets[0] becomes Sheet1 with sheetId 1 and rId1, whose
  // target worksheets/sheet1.xml is relative to xl/, where the entry itself is stored.
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    std::string n = std::to_string(i + 1);
    wb += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel_ns + "/worksheet\" Target=\"worksheets/sheet" +
            n + ".xml\"/>";
    out.emplace_back("xl/worksheets/sheet" + n + ".xml", sheets[i]);
  }
  wb += "</sheets></workbook>";
  // The ids rIdS and rIdT cannot collide with the numbered ids of the sheets.
  if (!shared_strings_xml.empty()) {
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel_ns + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    out.emplace_back("xl/sharedStrings.xml", shared_strings_xml);
  }
  if (!styles_xml.empty()) {
    rels += "<Relationship Id=\"rIdT\" Type=\"" + rel_ns + "/styles\" Target=\"styles.xml\"/>";
    out.emplace_back("xl/styles.xml", styles_xml);
  }
  rels += "</Relationships>";
  out.emplace_back("xl/workbook.xml", wb);
  out.emplace_back("xl/_rels/workbook.xml.rels", rels);
  return out;
}

std::filesystem::path find_soffice() {
#ifdef _WIN32
  // These are Linux programs: under Wine the paths exist on Z: but a Windows test cannot start them.
  return {};
#else
  for (const char* p : {"/usr/bin/soffice", "/usr/local/bin/soffice", "/usr/lib/libreoffice/program/soffice"})
    if (std::filesystem::exists(p)) return p;
  return {};
#endif
}

std::filesystem::path soffice_convert(const std::filesystem::path& input,
                                      const std::filesystem::path& out_dir, std::string_view format,
                                      std::string_view infilter) {
  const auto soffice = find_soffice();
  if (soffice.empty()) return {};
  const auto profile = out_dir / "lo-profile";
  std::filesystem::create_directories(profile);
  std::vector<std::string> argv = {soffice.string(), "--headless",
                                   "--norestore",    "-env:UserInstallation=file://" + profile.string(),
                                   "--convert-to",   std::string(format),
                                   "--outdir",       out_dir.string()};
  if (!infilter.empty()) argv.push_back("--infilter=" + std::string(infilter));
  argv.push_back(input.string());
#ifdef _WIN32
  return {};  // never reached: find_soffice finds none on Windows
#else
  // The pointers lead into the strings of argv, which must not change from here on. posix_spawn
  // expects a null pointer at the end.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {};
  int status = 0;
  // Waits without a time limit until the child ends.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  // A format may name a filter after a colon, and only the part before it is the extension:
  // list.xls with "xlsx:Some Filter" is looked for as list.xlsx.
  std::string ext(format.substr(0, format.find(':')));
  auto out = out_dir / (input.stem().string() + "." + ext);
  // Exit code 0 alone is not enough; the file must be there as well.
  return std::filesystem::exists(out) ? out : std::filesystem::path();
#endif
}

// The map sorts by sheet name, so the order of the sheets in the workbook is lost.
BookTexts read_book(const std::filesystem::path& path) {
  BookTexts out;
  for (auto& sheet : read_workbook(path)) out[sheet.name] = std::move(sheet.rows);
  return out;
}

// Throws when the archive cannot be opened, unlike for a missing part. The buffer is sized from
// the uncompressed length in the zip directory.
std::string read_part(const std::filesystem::path& path, const std::string& part) {
  int err = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY, &err);
  if (!z) throw std::runtime_error("cannot open zip");
  zip_stat_t st;
  std::string data;
  if (zip_stat(z, part.c_str(), 0, &st) == 0) {
    zip_file_t* f = zip_fopen(z, part.c_str(), 0);
    data.resize(st.size);
    if (f) {
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
  }
  zip_close(z);
  return data;
}

}  // namespace telvane::kit
