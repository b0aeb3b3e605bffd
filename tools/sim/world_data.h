#pragma once
// The scripted content of the sample world, before it is put on loopback. Texts may hold the
// placeholders "@site:KEY@" (base address of a web site of the world) and "@play@" (the Google
// Play store's base address); the world replaces them when it starts.
#include <string>
#include <vector>

#include "world.h"

namespace telvane::sim {

struct PageSpec {
  std::string path;
  std::string html;          // UTF-8
  std::string charset;       // empty: sent as UTF-8; else encoded into this charset
  std::string content_type;  // empty: "text/html; charset=utf-8"
};

struct SiteSpec {
  std::string key;
  std::vector<PageSpec> pages;
  std::string robots;  // empty: robots.txt answers 404
};

struct WebSpec {
  std::string title;
  std::string link;
  std::string description;
};

struct LocalSpec {
  std::string title;
  std::string link;
  std::string category;
  std::string address;
  std::string road_address;
};

struct PlaySpec {
  std::string id;  // empty: no app
  std::string app_name;
  std::string developer;
  std::string support_html;
};

struct CompanySpec {
  WorldCompany company;
  std::vector<WebSpec> web;      // Naver web results (every web query of the company)
  std::vector<LocalSpec> local;  // Naver local results
  std::vector<WebSpec> google;   // Serper organic results
  PlaySpec play;
  std::string nts_state;  // b_stt; empty: "계속사업자" when the company has a number
  std::string nts_end;
};

struct WorldSpec {
  std::vector<SiteSpec> sites;
  std::vector<CompanySpec> companies;
};

// The hand-written demo world.
WorldSpec demo_world();

// Column headers of the office's company list.
std::vector<std::string> list_headers();

}  // namespace telvane::sim
