#pragma once
// Helpers of the judging tests: evidence records built in a line, a temporary folder and a
// capture of the day log.
#include <string>

#include "kit/log_capture.h"
#include "kit/temp_dir.h"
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

using kit::LogCapture;
using kit::read_file;
using kit::TempDir;

}  // namespace telvane::testing
