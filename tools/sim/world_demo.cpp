// The demo world: a dozen companies of an ordinary office list, each showing one thing the
// daily run meets in practice.
#include "world_data.h"

namespace telvane::sim {

namespace {

// Joins the parts as they are, without escaping, so callers pass finished HTML and write "&amp;"
// themselves where a link needs it. head_extra lands behind the title, which is where the scripted
// sites put their meta tags.
std::string page(std::string_view title, std::string_view body, std::string_view head_extra = {}) {
  std::string html = "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>";
  html += title;
  html += "</title>";
  html += head_extra;
  html += "</head><body>";
  html += body;
  html += "</body></html>";
  return html;
}

// Shuts off /admin/ only, so the pages scripted for the sites that use it remain open to a fetcher
// that obeys robots.txt.
const char* kRobotsAdmin = "User-agent: *\nDisallow: /admin/\n";

}  // namespace

// The order is a contract with World::write_company_list, which fills the cells of each row in
// this same sequence.
std::vector<std::string> list_headers() { return {"상호", "대표자", "주요사업", "주소", "사업자등록번호"}; }

// Each block adds a site and the company that goes with it, tied together only by the site key: it
// appears in the site, in WorldCompany::site and in the "@site:KEY@" links. The initializers are
// positional, so an empty {} still holds a place: after the company come web, local, Google and
// Play results, then tax state and end date. In a local result the category comes first, then the
// lot address, then the road address.
WorldSpec demo_world() {
  WorldSpec w;

  // A plain homepage: the footer holds name, representative, address, phone and fax.
  w.sites.push_back(
      {"hanbit",
       {{"/",
         page("(주)한빛정밀 - 정밀 기계부품 전문",
              "<header><nav><a href=\"/\">홈</a> <a href=\"/products.html\">제품</a></nav></header>"
              "<main><h1>정밀함으로 신뢰를 만듭니다</h1><p>CNC 가공, 금형, 자동차 부품을 만듭니다.</p></main>"
              "<footer><p>상호: (주)한빛정밀 | 대표: 김정후 | 사업자등록번호: 134-81-23457</p>"
              "<p>주소: 경기도 안산시 단원구 별망로 123</p>"
              "<p>TEL 031-491-2345 | FAX 031-491-2346</p>"
              "<p>Copyright © 한빛정밀. All rights reserved.</p></footer>",
              "<meta name=\"description\" content=\"1998년부터 정밀 기계부품을 만들어 온 한빛정밀\">"),
         "", ""}},
       kRobotsAdmin});
  // The full-agreement case: the footer repeats the listed name, representative, address and
  // registration number. Phone and fax differ in the last digit only, 2345 against 2346, so a
  // mix-up shows at once against the expected number.
  w.companies.push_back(
      {{{"(주)한빛정밀", "김정후", "정밀 기계부품 제조", "경기도 안산시 단원구 별망로 123", "134-81-23457"},
        Expect::found,
        "031-491-2345",
        "hanbit",
        ""},
       {{"(주)한빛정밀 - 정밀 기계부품 전문", "@site:hanbit@/",
         "경기도 안산시 단원구 별망로 123 (주)한빛정밀. CNC 가공, 금형, 자동차 부품 전문 제조 기업."}},
       {{"(주)한빛정밀", "@site:hanbit@/", "제조업>기계부품", "경기도 안산시 단원구 성곡동 123-4",
         "경기도 안산시 단원구 별망로 123"}},
       {},
       {},
       "",
       ""});

  // An old site written in EUC-KR, with no charset in its Content-Type.
  w.sites.push_back(
      {"daon",
       {{"/",
         page("다온푸드 - 건강한 우리 먹거리",
              "<table width=\"900\"><tr><td><img src=\"/img/logo.gif\" alt=\"다온푸드 로고\"></td></tr>"
              "<tr><td>국산 콩으로 만든 두부와 장류를 전국에 공급합니다.</td></tr></table>"
              "<div class=\"footer_wrap\">회사명 : 주식회사 다온푸드 &nbsp; 대표이사 : 이수진 &nbsp; "
              "주소 : 서울특별시 영등포구 선유로 70 우림라이온스밸리 B동 1203호<br>"
              "고객센터 : 02-2634-7788 &nbsp; 팩스 : 02-2634-7789 &nbsp; 사업자등록번호 : 107-86-51234<br>"
              "COPYRIGHT(C) DAONFOOD ALL RIGHTS RESERVED.</div></footer>",
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-kr\">"),
         "CP949", "text/html"}},
       ""});
  // The page carries the listed address with building and unit added, so an exact comparison of
  // addresses would fail. The expected number is labelled as a customer centre here, yet it is the
  // company's own line, and the fax next to it is one higher.
  w.companies.push_back(
      {{{"주식회사 다온푸드", "이수진", "두부·장류 식품 제조", "서울특별시 영등포구 선유로 70",
         "107-86-51234"},
        Expect::found,
        "02-2634-7788",
        "daon",
        ""},
       {{"다온푸드 - 건강한 우리 먹거리", "@site:daon@/",
         "주식회사 다온푸드는 국산 콩 두부와 장류를 만드는 식품 기업입니다. 서울 영등포구 선유로 70"}},
       {{"다온푸드", "@site:daon@/", "식품>두부", "서울특별시 영등포구 양평동4가 2",
         "서울특별시 영등포구 선유로 70"}},
       {},
       {},
       "",
       ""});

  // A site drawn entirely by scripts: the fetched page is almost empty.
  w.sites.push_back(
      {"saebom",
       {{"/",
         page("SAEBOM",
              "<div id=\"root\"></div><noscript>이 사이트는 JavaScript가 필요합니다.</noscript>"
              "<script src=\"/static/app.7f3a.js\"></script>"
              "<script>window.__STATE__={\"company\":\"새봄소프트\",\"tel\":\"070-4412-9080\"}</script>"),
         "", ""}},
       ""});
  // The number stands in the search snippet and inside a script, not in the visible text of the
  // page. The page names neither the representative nor the address either, and the expected
  // outcome is a review even though the phone is filled in.
  w.companies.push_back(
      {{{"(주)새봄소프트", "정하늘", "모바일 일정관리 앱 개발", "서울특별시 마포구 월드컵북로 396",
         "105-87-66421"},
        Expect::review,
        "070-4412-9080",
        "saebom",
        ""},
       {{"(주)새봄소프트 | 일정 관리 앱 새봄플래너", "@site:saebom@/",
         "서울 마포구 월드컵북로 396 누리꿈스퀘어 (주)새봄소프트. 제휴 문의 070-4412-9080"}},
       {},
       {},
       {},
       "",
       ""});

  // The home page shows no number; its "회사소개" page does.
  w.sites.push_back(
      {"greentex",
       {{"/",
         page("그린텍스 | 친환경 섬유 소재",
              "<header><a href=\"/\">GREENTEX</a> <a href=\"/company/about.html\">회사소개</a> "
              "<a href=\"/products/\">제품안내</a></header>"
              "<section><h2>자연에서 온 섬유</h2><p>재생 폴리에스터와 천연 셀룰로오스 원사를 "
              "개발합니다.</p></section>"
              "<footer>GREENTEX Co., Ltd. 친환경 섬유 소재 전문기업</footer>"),
         "", ""},
        {"/company/about.html",
         page("회사소개 - 그린텍스",
              "<h1>회사소개</h1><p>주식회사 그린텍스는 2009년 대구 성서산업단지에서 출발했습니다.</p>"
              "<h2>오시는 길</h2><ul><li>주소: 대구광역시 달서구 성서공단로11길 32</li>"
              "<li>대표번호: 053-583-4100</li><li>팩스: 053-583-4101</li></ul>"
              "<footer>주식회사 그린텍스 | 대표이사 박서연 | 사업자등록번호 514-81-77310</footer>"),
         "", ""}},
       ""});
  // The search results link to the home page alone. The number, address, representative and
  // registration number are all one link further, on the about page, so the expected phone can
  // only come from following that link.
  w.companies.push_back({{{"주식회사 그린텍스", "박서연", "친환경 섬유 소재",
                           "대구광역시 달서구 성서공단로11길 32", "514-81-77310"},
                          Expect::found,
                          "053-583-4100",
                          "greentex",
                          ""},
                         {{"그린텍스 | 친환경 섬유 소재", "@site:greentex@/",
                           "주식회사 그린텍스 - 재생 폴리에스터와 천연 셀룰로오스 원사 개발"}},
                         {{"그린텍스", "@site:greentex@/", "제조업>섬유", "대구광역시 달서구 갈산동 980",
                           "대구광역시 달서구 성서공단로11길 32"}},
                         {},
                         {},
                         "",
                         ""});

  // Phone and fax side by side in one footer line.
  w.sites.push_back(
      {"mirae",
       {{"/",
         page("주식회사 미래엔지니어링",
              "<main><h1>플랜트 설계와 시공 관리</h1><p>화학·발전 플랜트의 기본설계와 상세설계를 "
              "수행합니다.</p></main>"
              "<footer><p>주식회사 미래엔지니어링 | 대표이사 오태윤 | 대전광역시 유성구 테크노중앙로 67</p>"
              "<p>T. 042-861-3301 F. 042-861-3300</p><p>E. contact@mirae-eng.example</p></footer>"),
         "", ""}},
       kRobotsAdmin});
  // The fax is the lower number, 3300 against 3301, and only the short labels "T." and "F." tell
  // them apart. The page shows no registration number; name, representative and address are what
  // can agree. The local list is empty, so no second source confirms the line.
  w.companies.push_back({{{"주식회사 미래엔지니어링", "오태윤", "플랜트 설계·엔지니어링",
                           "대전광역시 유성구 테크노중앙로 67", "314-81-40218"},
                          Expect::found,
                          "042-861-3301",
                          "mirae",
                          ""},
                         {{"주식회사 미래엔지니어링", "@site:mirae@/",
                           "대전 유성구 테크노중앙로 67. 주식회사 미래엔지니어링 - 화학·발전 플랜트 설계"}},
                         {},
                         {},
                         {},
                         "",
                         ""});

  // The company's own site, but no number anywhere: only a homepage is found.
  w.sites.push_back(
      {"haneul",
       {{"/",
         page("(주)하늘건설",
              "<main><h1>사람을 생각하는 건설</h1><p>공동주택, 근린생활시설, 리모델링</p></main>"
              "<footer>(주)하늘건설 | 대표 윤재석 | 광주광역시 서구 상무대로 1001 | 견적 문의는 온라인 "
              "접수를 이용해 주세요</footer>"),
         "", ""}},
       ""});
  // The phone is empty while the site key is set, which is what a partial result means here. The
  // footer matches on name, representative and address, so the homepage can be tied to the company
  // although it publishes no number.
  w.companies.push_back(
      {{{"(주)하늘건설", "윤재석", "건축공사업", "광주광역시 서구 상무대로 1001", "410-81-55672"},
        Expect::partial,
        "",
        "haneul",
        ""},
       {{"(주)하늘건설 - 사람을 생각하는 건설", "@site:haneul@/",
         "(주)하늘건설 공동주택, 근린생활시설, 리모델링 시공. 광주 서구 상무대로 1001"}},
       {},
       {},
       {},
       "",
       ""});

  // Found through Google only: Naver knows nothing about it.
  w.sites.push_back(
      {"chungsol",
       {{"/",
         page("청솔케미칼 - 정밀화학 원료 전문기업",
              "<main><h1>CHUNGSOL CHEMICAL</h1><p>전자재료용 고순도 용제와 첨가제를 공급합니다.</p></main>"
              "<footer>주식회사 청솔케미칼 대표자 한동욱 | 충청남도 아산시 둔포면 아산밸리로 150<br>"
              "전화 041-532-7700 팩스 041-532-7701</footer>"),
         "", ""}},
       ""});
  // The first two lists, Naver web and local, are left empty on purpose, and the only hit sits in
  // the third, the Google one. Putting it in another position would turn this into an ordinary
  // Naver case.
  w.companies.push_back(
      {{{"주식회사 청솔케미칼", "한동욱", "정밀화학 원료 제조", "충청남도 아산시 둔포면 아산밸리로 150",
         "312-81-90345"},
        Expect::found,
        "041-532-7700",
        "chungsol",
        ""},
       {},
       {},
       {{"청솔케미칼 - 정밀화학 원료 전문기업", "@site:chungsol@/",
         "주식회사 청솔케미칼 대표 한동욱. 충남 아산시 둔포면 아산밸리로 150 전자재료용 고순도 용제"}},
       {},
       "",
       ""});

  // A support centre's page listing its tenants, each with a number; the centre's own line too.
  w.sites.push_back(
      {"osong",
       {{"/tenants.html",
         page("입주기업 소개 - 오송바이오창업보육센터",
              "<h1>입주기업 소개</h1><table>"
              "<tr><th>기업명</th><th>대표</th><th>분야</th><th>연락처</th></tr>"
              "<tr><td>(주)셀로직</td><td>문하준</td><td>세포치료제</td><td>043-230-1202</td></tr>"
              "<tr><td>주식회사 누리바이오</td><td>대표 강민지</td><td>진단키트 "
              "연구개발</td><td>043-230-1201</td></tr>"
              "<tr><td>(주)그린진</td><td>백소율</td><td>유전자 분석</td><td>043-230-1203</td></tr></table>"
              "<footer>오송바이오창업보육센터 | 충청북도 청주시 흥덕구 오송읍 오송생명로 194 | 센터 전화 "
              "043-230-1000 | "
              "팩스 043-230-1009</footer>"),
         "", ""}},
       ""});
  // The site key is empty because the page belongs to the centre, not to the tenant. The wanted
  // number, ending in 1201, stands in the second table row, after a neighbour's 1202 and before
  // another's 1203, so the first number on the page is the wrong one. The listed address is the
  // centre's own, which is why an agreeing address proves little here.
  w.companies.push_back({{{"주식회사 누리바이오", "강민지", "진단키트 연구개발",
                           "충청북도 청주시 흥덕구 오송읍 오송생명로 194", "317-81-22093"},
                          Expect::review,
                          "043-230-1201",
                          "",
                          ""},
                         {{"입주기업 소개 - 오송바이오창업보육센터", "@site:osong@/tenants.html",
                           "주식회사 누리바이오 (대표 강민지) 진단키트 연구개발, 연구동 201호"}},
                         {},
                         {},
                         {},
                         "",
                         ""});

  // Closed: a directory page and the company's own notice say so, and so does the tax office.
  w.sites.push_back(
      {"bizdir",
       {{"/company/2018134567",
         page("(주)대한물산 - 기업정보 | 비즈디렉토리",
              "<h1>(주)대한물산</h1><dl><dt>대표자</dt><dd>박상철</dd><dt>주소</dt><dd>서울특별시 중구 "
              "을지로 100</dd>"
              "<dt>상태</dt><dd>2026년 6월 폐업한 업체입니다.</dd></dl>"
              "<footer>비즈디렉토리 | 고객센터 1577-3020 | 기업정보 수정 요청은 이메일로</footer>"),
         "", ""}},
       ""});
  // The company's own notice is a second site for the same company, so this one has a directory
  // page and a homepage that both report the closure.
  w.sites.push_back(
      {"daehan",
       {{"/",
         page("(주)대한물산",
              "<div class=\"notice\"><h2>폐업 안내</h2><p>(주)대한물산은 2026년 6월 30일 자로 폐업하였습니다."
              " 그동안 보내주신 성원에 깊이 감사드립니다.</p></div>"
              "<footer>(주)대한물산 | 대표 박상철 | 서울특별시 중구 을지로 100</footer>"),
         "", ""}},
       ""});
  // The directory comes first among the results and its page shows the directory's own service
  // line, so the expected phone is empty: that number must not be credited to the company. The
  // last two fields replace the default state of an active business and give the end date, which
  // agrees with the notice on the homepage.
  w.companies.push_back(
      {{{"(주)대한물산", "박상철", "생활잡화 도소매", "서울특별시 중구 을지로 100", "201-81-34567"},
        Expect::closed,
        "",
        "daehan",
        ""},
       {{"(주)대한물산 - 기업정보 | 비즈디렉토리", "@site:bizdir@/company/2018134567",
         "(주)대한물산 대표 박상철 서울특별시 중구 을지로 100. 2026년 6월 폐업한 업체입니다."},
        {"(주)대한물산", "@site:daehan@/", "(주)대한물산 폐업 안내. 그동안 보내주신 성원에 감사드립니다."}},
       {},
       {},
       {},
       "폐업자",
       "20260630"});

  // Only a mobile number, next to the representative's name.
  w.sites.push_back({"onnuri",
                     {{"/",
                       page("온누리상사 - 수출입 대행",
                            "<main><p>중국·베트남 수출입 통관 대행</p></main>"
                            "<footer>(주)온누리상사 | 대표 최민호 | 인천광역시 남동구 논현로 55 | 대표 "
                            "휴대폰 010-4821-7730 | "
                            "이메일 onnuri@example.kr</footer>"),
                       "", ""}},
                     ""});
  // The number goes into mobile and phone stays empty, yet the expected outcome is still found. A
  // check of the demo results therefore has to look at both fields.
  w.companies.push_back(
      {{{"(주)온누리상사", "최민호", "무역·수출입 대행", "인천광역시 남동구 논현로 55", "131-81-60025"},
        Expect::found,
        "",
        "onnuri",
        "010-4821-7730"},
       {{"온누리상사 - 수출입 대행", "@site:onnuri@/",
         "(주)온누리상사 중국·베트남 수출입 통관 대행. 인천 남동구 논현로 55"}},
       {},
       {},
       {},
       "",
       ""});

  // The number stands only in the "앱 지원" section of the company's Google Play page.
  w.sites.push_back(
      {"bareun",
       {{"/",
         page("(주)바른모빌리티",
              "<main><h1>바른택시</h1><p>바른택시 앱을 내려받으세요.</p>"
              "<a href=\"@play@/store/apps/details?id=kr.bareun.taxi&amp;hl=en\">Google Play</a></main>"
              "<footer>상호 (주)바른모빌리티 | 대표 서지훈 | 경기도 성남시 분당구 판교역로 235 | "
              "사업자등록번호 220-88-13579</footer>"),
         "", ""}},
       ""});
  // The app id has to be the same in three places: the link on the homepage, the second web result
  // and the Play entry, which is the page the other two lead to. The homepage gives name,
  // representative, address and registration number but no phone, so the expected number comes
  // from the support section alone. The link in the result uses a bare "&" because it is sent as
  // data, not as HTML.
  w.companies.push_back(
      {{{"(주)바른모빌리티", "서지훈", "모빌리티 플랫폼 앱 서비스", "경기도 성남시 분당구 판교역로 235",
         "220-88-13579"},
        Expect::found,
        "1661-2840",
        "bareun",
        ""},
       {{"(주)바른모빌리티", "@site:bareun@/",
         "(주)바른모빌리티 택시 호출 앱 바른택시. 성남시 분당구 판교역로 235"},
        {"바른택시 - Google Play 앱", "@play@/store/apps/details?id=kr.bareun.taxi&hl=en",
         "(주)바른모빌리티의 택시 호출 앱 바른택시"}},
       {},
       {},
       {"kr.bareun.taxi", "바른택시", "(주)바른모빌리티",
        "<div>웹사이트</div><div>bareun.example</div><div>이메일</div><div>help@bareun.example</div>"
        "<div>전화번호</div><div>1661-2840</div><div>주소</div><div>경기도 성남시 분당구 판교역로 235, "
        "7층</div>"},
       "",
       ""});

  // A namesake in another city: same name, other representative, other address.
  w.sites.push_back({"haeoreum",
                     {{"/",
                       page("해오름테크 - 부산 해운대 IT 솔루션",
                            "<main><p>홈페이지 제작, 쇼핑몰 구축, 유지보수</p></main>"
                            "<footer>해오름테크 | 대표 정유나 | 부산광역시 해운대구 센텀중앙로 97 | 전화 "
                            "051-744-2200</footer>"),
                       "", ""}},
                     ""});
  // The namesake's number appears both on its page and in the snippet, so matching on the name
  // alone would report a stranger's line. Representative and address both disagree with the list,
  // and the expected phone and site are therefore empty.
  w.companies.push_back(
      {{{"주식회사 해오름테크", "임도현", "산업용 센서 제조", "대구광역시 북구 유통단지로 8", "504-81-99012"},
        Expect::unfound,
        "",
        "",
        ""},
       {{"해오름테크 - 부산 해운대 IT 솔루션", "@site:haeoreum@/",
         "부산광역시 해운대구 센텀중앙로 97 해오름테크. 홈페이지 제작, IT 솔루션. 문의 051-744-2200"}},
       {},
       {},
       {},
       "",
       ""});

  // A sole proprietor (never registered) and a company of unknown kind (parked for a person).
  w.companies.push_back({{{"행복분식", "김순자", "분식", "서울특별시 노원구 동일로 1414", "217-05-12345"},
                          Expect::not_registered,
                          "",
                          "",
                          ""},
                         {},
                         {},
                         {},
                         {},
                         "",
                         ""});
  // The registration number is empty, so build_demo() enters nothing for it at the tax service.
  // The name carries no legal form such as "(주)" or "주식회사", which leaves its kind open. With no
  // results scripted, each search for it gets an empty answer.
  w.companies.push_back(
      {{{"코리아상사", "이영호", "무역", "부산광역시 중구 중앙대로 70", ""}, Expect::corp_check, "", "", ""},
       {},
       {},
       {},
       {},
       "",
       ""});
  // The two lists need not line up: the closed company has two sites, and the last two companies
  // have none. The order of the companies is the order of the rows in the written list.
  return w;
}

}  // namespace telvane::sim
