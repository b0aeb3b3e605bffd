// Updates: version order, the signed manifest, the check's every reason, and the download that
// keeps only an installer matching the signed size and digest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kit/fake_judge_server.h"
#include "kit/release_signer.h"
#include "kit/temp_dir.h"
#include "ops/release_signature.h"
#include "ops/updater.h"
#include "ops/version.h"

namespace telvane::testing {
namespace {

using nlohmann::json;

// Numbers compare by value, so 0.11.1 beats 0.9.9 and 0.011 equals 0.11. A missing run ranks below
// a written zero (1.2 is older than 1.2.0), yet a text without digits equals "0". Letters only
// separate runs, so 1.2-rc3 reads as 1, 2, 3. The 23-digit case would overflow a 64-bit integer,
// so the comparison cannot rest on one.
TEST(VersionOrder, ComparesTheFirstFourNumberRuns) {
  struct Case {
    std::string a, b;
    int order;  // sign of a compared with b
  };
  const std::vector<Case> cases = {
      {"0.11.1", "0.9.9", 1},
      {"1.2.0", "1.2", 1},
      {"1.2", "1.2.0", -1},
      {"0.11.1", "0.11.1", 0},
      {"v0.11.1", "0.11.1", 0},
      {"", "0", 0},
      {"베타", "0", 0},
      {"", "0.0.1", -1},
      {"10.0", "9.99", 1},
      {"0.011", "0.11", 0},
      {"1.2.3.4.5", "1.2.3.4", 0},
      {"1.2-rc3", "1.2.3", 0},
      {"99999999999999999999999", "99999999999999999998", 1},
      {"0.12.0", "0.11.9", 1},
  };
  for (const auto& c : cases) {
    const int got = ops::compare_versions(c.a, c.b);
    // Reduces the result to -1, 0 or 1, because only the sign of compare_versions matters and its
    // size may vary.
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
    // is_newer must be strict: equal versions give false, otherwise an installed release would be
    // offered again.
    EXPECT_EQ(ops::is_newer(c.a, c.b), c.order > 0) << c.a << " vs " << c.b;
  }
}

// The signature key is left out, since a signature cannot cover itself, while unknown keys such as
// zz_extra stay in. Sorting also reaches nested objects: b comes before a in the input and after
// it in the output.
TEST(SignedMessage, IsTheSortedCompactUtf8Form) {
  // The bytes Python's json.dumps(sort_keys=True, separators=(",", ":"), ensure_ascii=False) gives.
  const json manifest = json::parse(R"({"version":"0.12.0","file":"Telvane-0.12.0-setup.exe","size":123456,
      "sha256":"ABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABAB",
      "notes":"새 기능: 통화 도우미\n고침 \"따옴표\" \\ 와 /","min_version":"0.11.0","authenticode":false,
      "released":"2026-12-20","zz_extra":{"b":[1,2.5,null,true],"a":"\u00e9\u0001\u007f"},"signature":"xx"})");
  EXPECT_EQ(ops::signed_message(manifest),
            "{\"authenticode\":false,\"file\":\"Telvane-0.12.0-setup.exe\",\"min_version\":\"0.11.0\","
            "\"notes\":\"새 기능: 통화 도우미\\n고침 \\\"따옴표\\\" \\\\ 와 /\",\"released\":\"2026-12-20\","
            "\"sha256\":\"ABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABABAB\",\"size\":123456,"
            "\"version\":\"0.12.0\",\"zz_extra\":{\"a\":\"é\\u0001\x7f\",\"b\":[1,2.5,null,true]}}");
}

TEST(StrictBase64, AcceptsOnlyPaddedStandardBase64) {
  // The optional keeps two outcomes apart: empty text decodes to an empty string, while malformed
  // text gives nullopt. Missing or misplaced padding, surrounding whitespace and the URL alphabet
  // (- and _) are all refused. "////" is four times the value 63, so 24 one bits, or three 0xFF
  // bytes.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", std::string()},
      {"QQ==", std::string("A")},
      {"QUI=", std::string("AB")},
      {"QUJD", std::string("ABC")},
      {"QQ", std::nullopt},
      {"QQ=", std::nullopt},
      {"Q===", std::nullopt},
      {"QU=D", std::nullopt},
      {"QUJD\n", std::nullopt},
      {" QUJD", std::nullopt},
      {"QU-_", std::nullopt},
      {"QUJ*", std::nullopt},
      {"////", std::string("\xFF\xFF\xFF")},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(ops::decode_base64_strict(text), bytes) << text;
}

// Size and digest are computed from the given bytes, so a test that serves the same bytes has a
// matching pair. The result carries no signature yet; changes meant to be valid must be made
// before it goes to signed_manifest.
json sample_manifest(const std::string& installer = "installer-bytes") {
  return json{{"version", "0.12.0"},
              {"file", "Telvane-0.12.0-setup.exe"},
              {"size", installer.size()},
              {"sha256", kit::sha256_hex(installer)},
              {"notes", "통화 도우미 추가\n자잘한 고침"},
              {"min_version", "0.10.0"},
              {"authenticode", false},
              {"released", "2026-12-20"}};
}

TEST(VerifyManifest, OnlyAnUnchangedManifestUnderAKnownKeyVerifies) {
  // Two signers with separate keys let the test tell a broken signature from a sound one made
  // under a key that is not listed.
  kit::ReleaseSigner maker, stranger;
  const json good = maker.signed_manifest(sample_manifest());
  const std::vector<std::string> keys = {maker.public_key()};
  // An Ed25519 public key has 32 bytes, and padded base64 turns each started group of three into
  // four characters: 11 groups, 44 characters.
  EXPECT_EQ(maker.public_key().size(), 44u);
  EXPECT_TRUE(ops::verify_manifest(good, keys));

  json altered = good;
  altered["notes"] = "통화 도우미 추가\n자잘한 고침!";
  // Adding a key after signing changes the signed message even though every original value is
  // intact, so nobody can slip in an extra field.
  json unsigned_extra = good;
  unsigned_extra["url"] = "http://elsewhere.example/x.exe";
  json bad_base64 = good;
  bad_base64["signature"] = "not base64!";
  json no_signature = good;
  no_signature.erase("signature");
  // A signature of the wrong JSON type must lead to a plain false, not to a type exception from
  // the JSON library.
  json number_signature = good;
  number_signature["signature"] = 5;
  // This is valid base64 but decodes to nine bytes, where an Ed25519 signature has 64. It gets
  // past the decoder and must fail on its length or in the verification.
  json short_signature = good;
  short_signature["signature"] = kit::base64("too short");
  const std::vector<std::pair<std::string, json>> refused = {
      {"notes altered", altered},
      {"unsigned extra key", unsigned_extra},
      {"invalid base64", bad_base64},
      {"no signature", no_signature},
      {"signature not text", number_signature},
      {"signature too short", short_signature},
      {"not an object", json::array({good})},
  };
  for (const auto& [name, manifest] : refused) EXPECT_FALSE(ops::verify_manifest(manifest, keys)) << name;

  // The counterpart of the refused extra key: a field the program does not know is fine when it
  // was present at signing, so later releases can add fields.
  json signed_extra = sample_manifest();
  signed_extra["channel"] = "안정";
  EXPECT_TRUE(ops::verify_manifest(maker.signed_manifest(signed_extra), keys));

  EXPECT_FALSE(ops::verify_manifest(good, {stranger.public_key()}));
  // An empty key list verifies nothing; it must not be read as "no check wanted".
  EXPECT_FALSE(ops::verify_manifest(good, {}));
  // Keys that are no Ed25519 key are skipped; any listed key may have signed.
  EXPECT_TRUE(
      ops::verify_manifest(good, {"garbage", kit::base64("31 bytes..........................").substr(0, 44),
                                  stranger.public_key(), maker.public_key()}));
}

TEST(InstallerName, MatchesThePatternInFull) {
  // The name needs at least one character before ".exe", which is why "..exe" passes (a dot, then
  // ".exe") and ".exe" alone does not.
  for (const char* ok : {"Telvane-0.12.0-setup.exe", "a.exe", "x_y.Z-1.exe", "..exe"})
    EXPECT_TRUE(ops::valid_installer_name(ok)) << ok;
  // The name is joined to a folder, so separators and a drive colon are refused. The case with a
  // trailing newline catches a pattern whose end anchor would also match just before a final line
  // break.
  for (const char* bad :
       {"", ".exe", "setup.msi", "../setup.exe", "dir/setup.exe", "dir\\setup.exe", "set up.exe",
        "setup.exe.txt", "설치.exe", "setup.EXE", "setup.exe\n", "C:setup.exe"})
    EXPECT_FALSE(ops::valid_installer_name(bad)) << bad;
}

// Gives each test its own signer, feed server and key list, so replies and recorded requests do
// not carry over from one test to the next.
class UpdateFeedTest : public ::testing::Test {
 protected:
  kit::ReleaseSigner maker;
  kit::FakeJudgeServer server;
  // Initialised from maker, so it must stay declared after it: members are constructed in
  // declaration order.
  std::vector<std::string> keys{maker.public_key()};
};

TEST_F(UpdateFeedTest, CheckGivesEveryReason) {
  kit::ReleaseSigner stranger;
  // Changes the name first and signs afterwards, so the signature holds and the check gets as far
  // as judging the file name.
  auto with_file = [&](const std::string& file) {
    json m = sample_manifest();
    m["file"] = file;
    return maker.signed_manifest(m);
  };
  // Here the order is reversed: the size changes after signing, which leaves a well-formed
  // signature that no longer fits.
  json tampered = maker.signed_manifest(sample_manifest());
  tampered["size"] = 1;
  struct Case {
    std::string name;
    kit::Reply reply;
    std::string current;
    std::vector<std::string> keys;
    std::string reason;
  };
  auto latest = [](const json& m) { return kit::Reply::json(json{{"latest", m}}.dump()); };
  // Each row is expected to yield one reason. Having no keys and having a signature that fails are
  // reported differently, because the first describes this installation and the second the feed.
  // In the "older version" row the offered 0.12.0 ranks below the running 0.13.
  const std::vector<Case> cases = {
      {"404", kit::Reply::status_only(404), "0.11.1", keys, "판단 서버가 아직 자동 업데이트를 지원하지 않음"},
      {"500", kit::Reply::status_only(500), "0.11.1", keys, "업데이트 확인 실패(HTTP 500)"},
      {"not JSON", kit::Reply::html("<html>점검 중</html>"), "0.11.1", keys,
       "업데이트 확인 실패(JSONDecodeError)"},
      {"no latest", kit::Reply::json("{}"), "0.11.1", keys, "배포된 새 버전 없음"},
      {"null latest", kit::Reply::json(R"({"latest":null})"), "0.11.1", keys, "배포된 새 버전 없음"},
      {"empty latest", kit::Reply::json(R"({"latest":{}})"), "0.11.1", keys, "배포된 새 버전 없음"},
      {"same version", latest(maker.signed_manifest(json{{"version", "0.11.1"}, {"file", "a.exe"}})),
       "0.11.1", keys, "최신 버전입니다"},
      {"older version", latest(maker.signed_manifest(sample_manifest())), "0.13", keys, "최신 버전입니다"},
      {"no keys",
       latest(maker.signed_manifest(sample_manifest())),
       "0.11.1",
       {},
       "이 프로그램에는 배포 서명 공개키가 없어 자동 업데이트를 하지 않습니다 (설치형에서만)"},
      {"tampered", latest(tampered), "0.11.1", keys,
       "배포 정보의 서명이 맞지 않아 무시했습니다 (운영자에게 알려 주세요)"},
      {"foreign key", latest(stranger.signed_manifest(sample_manifest())), "0.11.1", keys,
       "배포 정보의 서명이 맞지 않아 무시했습니다 (운영자에게 알려 주세요)"},
      {"file with a slash", latest(with_file("../Telvane.exe")), "0.11.1", keys,
       "배포 파일 이름이 올바르지 않음"},
      {"msi file", latest(with_file("Telvane.msi")), "0.11.1", keys, "배포 파일 이름이 올바르지 않음"},
  };
  // One server answers all rows, so its reply is replaced before each check. A refusal must also
  // leave the manifest unset, so that a caller has nothing to pass on to the download.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.set_update_reply(c.reply);
    const auto r = ops::check(server.base_url(), c.current, c.keys);
    EXPECT_FALSE(r.available);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_FALSE(r.manifest);
  }
  // The server has recorded the requests of all rows; the first belongs to the 404 row, which ran
  // as 0.11.1. The running version must arrive both as the query parameter and as the header.
  const auto sent = server.requests("/v1/update");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().param("v"), "0.11.1");
  EXPECT_EQ(sent.front().header("X-Client-Version"), "0.11.1");
}

TEST_F(UpdateFeedTest, CheckWithoutAnAnswerNamesTheFailure) {
  std::string closed;
  {
    kit::FakeJudgeServer gone;  // a port that answered once and is closed now
    closed = gone.base_url();
  }
  EXPECT_EQ(ops::check(closed, "0.11.1", keys).reason, "업데이트 확인 실패(ConnectionError)");
  kit::Reply slow = kit::Reply::json("{}");
  // The delay is longer than the 0.3 limit given to check below. The connection itself succeeds
  // and the wait for the answer runs out, hence ReadTimeout and not ConnectionError.
  slow.delay = 5;
  server.set_update_reply(slow);
  EXPECT_EQ(ops::check(server.base_url(), "0.11.1", keys, 0.3).reason, "업데이트 확인 실패(ReadTimeout)");
}

TEST_F(UpdateFeedTest, ASignedNewerReleaseIsOffered) {
  struct Case {
    std::optional<std::string> min_version;
    bool mandatory;
  };
  // An update is mandatory only when the running version is below min_version: 0.11.1 is below
  // 0.11.2, but a minimum equal to 0.11.1 or none at all leaves the choice to the user.
  for (const auto& c : std::vector<Case>{{"0.11.2", true}, {"0.11.1", false}, {std::nullopt, false}}) {
    SCOPED_TRACE(c.min_version.value_or("(none)"));
    json m = sample_manifest();
    if (c.min_version)
      m["min_version"] = *c.min_version;
    else
      m.erase("min_version");
    const json signed_m = maker.signed_manifest(m);
    server.set_update_latest(signed_m);
    // The base address ends in a slash here, unlike in the other tests, and must still lead to the
    // same update path.
    const auto r = ops::check(server.base_url() + "/", "0.11.1", keys);
    ASSERT_TRUE(r.available) << r.reason;
    EXPECT_EQ(r.version, "0.12.0");
    EXPECT_EQ(r.notes, "통화 도우미 추가\n자잘한 고침");
    EXPECT_EQ(r.mandatory, c.mandatory);
    ASSERT_TRUE(r.manifest);
    // The manifest comes back whole, signature and unknown fields included, so it can still be
    // verified later.
    EXPECT_EQ(*r.manifest, signed_m);
  }
}

// Adds an installer, its signed manifest and an empty target folder to the feed. Nothing is served
// yet; each test decides which bytes the server hands out.
class DownloadTest : public UpdateFeedTest {
 protected:
  void SetUp() override {
    // The pattern repeats every 251 bytes, which does not divide the 64 KiB chunk size. The first
    // chunk starts with byte 0 and the second with 12 (65536 % 251 = 25, 25 * 131 % 251 = 12), so
    // swapped chunks would change the digest.
    for (std::size_t i = 0; i < 200'000; ++i) installer += static_cast<char>((i * 131) % 251);
    manifest = maker.signed_manifest(sample_manifest(installer));
  }
  // Looks at the whole folder, so a partial file left under a temporary name is noticed too.
  bool dest_empty() const { return std::filesystem::is_empty(dest.path()); }

  std::string installer;
  json manifest;
  kit::TempDir dest;
};

TEST_F(DownloadTest, KeepsTheInstallerThatMatchesTheManifest) {
  server.serve_download("Telvane-0.12.0-setup.exe", installer);
  json upper = manifest;
  // Hex digits may come in either case, so the digest comparison must ignore it. The change is
  // made after signing and download still accepts the file: it compares size and digest only, and
  // verifying the signature is the job of check beforehand.
  upper["sha256"] = [&] {
    std::string s = manifest["sha256"].get<std::string>();
    // The cast to unsigned char is needed because std::toupper is undefined for negative char
    // values.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  const auto path =
      ops::download(server.base_url(), upper, dest.path(),
                    [&](std::uint64_t got, std::uint64_t total) { progress.emplace_back(got, total); });
  EXPECT_EQ(path, dest.path() / "Telvane-0.12.0-setup.exe");
  EXPECT_EQ(kit::read_file(path), installer);
  // 64 KiB chunks, then the rest.
  using P = std::pair<std::uint64_t, std::uint64_t>;
  // 200000 is three chunks of 65536 (196608) plus 3392, so there are four calls. The count is
  // cumulative, and the last call has got equal to total.
  EXPECT_EQ(progress,
            (std::vector<P>{{65536, 200000}, {131072, 200000}, {196608, 200000}, {200000, 200000}}));
}

TEST_F(DownloadTest, ADefaultDestinationIsAFreshTemporaryFolder) {
  server.serve_download("Telvane-0.12.0-setup.exe", installer);
  // Without a destination the download creates a folder of its own directly below the system's
  // temporary directory. It remains after the call, so the caller has to remove it, as the end of
  // this test does.
  const auto path = ops::download(server.base_url(), manifest);
  EXPECT_EQ(kit::read_file(path), installer);
  // The same folder, whether or not the system writes it with a closing separator (Windows does).
  EXPECT_EQ(path.parent_path().parent_path() / "", std::filesystem::temp_directory_path() / "");
  std::filesystem::remove_all(path.parent_path());
}

TEST_F(DownloadTest, AnythingButTheSignedBytesIsDeletedAndRefused) {
  const std::string mismatch =
      "받은 설치 파일이 배포 정보와 다릅니다 (크기·SHA-256 불일치) - 설치하지 않았습니다";
  // Without a size there is nothing to compare with, and that counts as a mismatch, not as a check
  // to leave out.
  json no_size = manifest;
  no_size.erase("size");
  json other_digest = manifest;
  other_digest["sha256"] = kit::sha256_hex("something else");
  std::string flipped = installer;
  // One flipped bit in the second chunk keeps the length the same, so only the digest can reveal
  // it.
  flipped[100'000] ^= 1;
  struct Case {
    std::string name;
    std::string served;
    json manifest;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"truncated", installer.substr(0, 150'000), manifest, mismatch},
      {"one byte short", installer.substr(0, installer.size() - 1), manifest, mismatch},
      {"longer", installer + "tail", manifest, mismatch},
      {"one byte changed", flipped, manifest, mismatch},
      {"digest differs", installer, other_digest, mismatch},
      {"no size", installer, no_size, mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row, so that a file served for an earlier row cannot answer this one.
    kit::FakeJudgeServer feed;
    feed.serve_download("Telvane-0.12.0-setup.exe", c.served);
    try {
      ops::download(feed.base_url(), c.manifest, dest.path());
      ADD_FAILURE() << "accepted";
    } catch (const ops::UpdateError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // The bytes are written before they can be judged, so the refusal has to delete the file
    // before the exception reaches the caller.
    EXPECT_TRUE(dest_empty());
  }
}

TEST_F(DownloadTest, TransferFailuresAreNamedAndLeaveNothing) {
  // Only another name is served, so the request for the manifest's file gets a real 404.
  server.serve_download("Other.exe", installer);
  struct Case {
    std::string name;
    std::string base;
    json manifest;
    std::string message;
  };
  json bad_name = manifest;
  bad_name["file"] = "../../evil.exe";
  const std::vector<Case> cases = {
      {"not served", server.base_url(), manifest, "설치 파일을 받지 못함 (HTTP 404)"},
      {"no connection", "http://127.0.0.1:1", manifest, "설치 파일을 받다가 끊김(ConnectionError)"},
      {"bad file name", server.base_url(), bad_name, "배포 파일 이름이 올바르지 않음"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ops::download(c.base, c.manifest, dest.path());
      ADD_FAILURE() << "accepted";
    } catch (const ops::UpdateError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(dest_empty());
  }
  // The bad name must be refused before anything is requested or written. Joined to the folder,
  // "../../evil.exe" would land two levels above it, which is the place the next line looks at.
  EXPECT_EQ(server.count("/download/evil.exe"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dest.path().parent_path().parent_path() / "evil.exe"));
}

#ifndef _WIN32  // on Windows the installer is started
TEST(Install, IsRefusedOffWindowsAfterTheSignatureCheck) {
  // Off Windows there is no Authenticode to ask, so the answer is true with a text saying the
  // check was left out.
  EXPECT_EQ(ops::authenticode_ok("/tmp/x.exe"),
            (std::pair<bool, std::string>{true, "확인 생략 (Windows 아님)"}));
  // Both values must end in the same refusal: when the manifest asks for Authenticode the skipped
  // check counts as passed, and the platform is what stops the installation.
  for (bool authenticode : {false, true}) {
    json m = sample_manifest();
    m["authenticode"] = authenticode;
    try {
      ops::install("/tmp/Telvane-0.12.0-setup.exe", m, true);
      ADD_FAILURE() << "installed";
    } catch (const ops::UpdateError& e) {
      EXPECT_EQ(std::string(e.what()), "Windows에서만 설치할 수 있습니다");
    }
  }
  EXPECT_EQ(ops::installer_arguments(false),
            (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                                      "/SP-"}));
  // The flag only appends one argument; the five silent-install arguments are the same list in
  // front of it.
  EXPECT_EQ(ops::installer_arguments(true).back(), "/AUTOUPDATE");
  EXPECT_FALSE(ops::running_installed());  // tests run from the development tree
}
#endif

}  // namespace
}  // namespace telvane::testing
