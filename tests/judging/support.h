#pragma once
// Helpers of the judging tests: evidence records built in a line, a temporary folder and a
// capture of the day log.
#include <filesystem>
#include <string>

#include "records/evidence.h"
#include "records/judging.h"

namespace telvane::testing {

records::SearchItem web_item(std::string title, std::string link, std::string description, bool google = false);
records::SearchItem local_item(std::string title, std::string link, std::string category, std::string address,
                               std::string road_address);
records::PageRecord page(std::string url, std::string snippet, std::string title = "", std::string meta = "");
records::PageRecord failed_page(std::string url, std::string reason);
records::PageRecord play_page(std::string url, std::string snippet, std::string developer_meta);

records::ReducedCompany company(std::string name, std::string ceo = "", std::string address = "",
                                std::string business = "", std::string bizno = "");

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Routes the day log into a temporary folder while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string text() const;
  int count(const std::string& part) const;  // lines holding `part`

 private:
  TempDir dir_;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace telvane::testing
