/*
 * Checks that argument lists turn into the right CommandLine fields, without running a command.
 * parse_ok does the parsing for the tests and fails them if the parser asks to stop. A value that
 * is absent has to stay distinct from a zero, and values are stored as typed. The last test fixes
 * which commands count as lock-free.
 */
#include <gtest/gtest.h>

#include "app/cli_parser.h"
#include "app/commands.h"

namespace telvane::app {
namespace {

CommandLine parse_ok(const std::vector<std::string>& args) {
  CommandLine cmd;
  // An empty status means parsing succeeded and the command may go on; a value would be an exit
  // status. The failure message uses args.at(0), so callers must pass at least the command name.
  auto status = parse_command_line(args, cmd);
  EXPECT_FALSE(status.has_value()) << args.at(0);
  return cmd;
}

TEST(CliParser, AbsentNumbersMeanTheSettings) {
  auto run = parse_ok({"run"});
  EXPECT_EQ(run.command, "run");
  EXPECT_FALSE(run.run.light);
  EXPECT_FALSE(run.run.detail);
  EXPECT_FALSE(run.run.no_notify);

  // Zero is a real limit here. It must not be mistaken for an absent option, which leaves the
  // optional empty so that the setting applies.
  run = parse_ok({"run", "--light", "0", "--detail", "7", "--no-notify"});
  EXPECT_EQ(run.run.light, 0);
  EXPECT_EQ(run.run.detail, 7);
  EXPECT_TRUE(run.run.no_notify);

  EXPECT_FALSE(parse_ok({"verify"}).verify.limit);
  EXPECT_EQ(parse_ok({"verify", "--limit", "5"}).verify.limit, 5);
}

TEST(CliParser, RequeueArguments) {
  auto c = parse_ok({"requeue", "50"});
  EXPECT_EQ(c.requeue.limit, 50);
  EXPECT_EQ(c.requeue.order, "auto");
  EXPECT_FALSE(c.requeue.min_days);
  // The two dates use different spellings on purpose: both must come through untouched.
  c = parse_ok({"requeue", "5", "--order", "new", "--from", "2024.10.01", "--to", "20250630", "--list",
                "20261015_2", "--min-days", "3"});
  EXPECT_EQ(c.requeue.order, "new");
  EXPECT_EQ(c.requeue.date_from, "2024.10.01");  // normalised by the command, not the parser
  EXPECT_EQ(c.requeue.date_to, "20250630");
  EXPECT_EQ(c.requeue.list_name, "20261015_2");
  EXPECT_EQ(c.requeue.min_days, 3);
}

TEST(CliParser, ListsAndOptionalPositionals) {
  // Names are collected until the next option begins. One that contains a space stays a single
  // entry because it is a single argument.
  auto recheck = parse_ok({"recheck", "가나상사", "다라 주식회사", "--masked", "3", "--since", "20261027"});
  EXPECT_EQ(recheck.recheck.names, (std::vector<std::string>{"가나상사", "다라 주식회사"}));
  EXPECT_EQ(recheck.recheck.masked, 3);
  EXPECT_EQ(recheck.recheck.since, "20261027");
  EXPECT_TRUE(parse_ok({"recheck"}).recheck.names.empty());

  // Unlike the limits of run and verify, these have fixed defaults in the parser: 0 here and 30
  // for compare.
  EXPECT_EQ(parse_ok({"source-scan"}).source_scan.limit, 0);
  auto scan = parse_ok({"source-scan", "9", "--no-fetch"});
  EXPECT_EQ(scan.source_scan.limit, 9);
  EXPECT_TRUE(scan.source_scan.no_fetch);

  auto compare = parse_ok({"compare"});
  EXPECT_EQ(compare.compare.limit, 30);
  EXPECT_TRUE(compare.compare.names.empty());
  // --names without a value is accepted and leaves the list empty, the same as leaving the option
  // out.
  compare = parse_ok({"compare", "--names"});
  EXPECT_TRUE(compare.compare.names.empty());
  compare = parse_ok({"compare", "5", "--rules-only", "--status", "확보완료", "--names", "갑", "을"});
  EXPECT_EQ(compare.compare.limit, 5);
  EXPECT_TRUE(compare.compare.rules_only);
  EXPECT_EQ(compare.compare.status, "확보완료");
  EXPECT_EQ(compare.compare.names, (std::vector<std::string>{"갑", "을"}));

  auto diagnose = parse_ok({"diagnose", "갑", "을", "--ai"});
  EXPECT_EQ(diagnose.diagnose.names, (std::vector<std::string>{"갑", "을"}));
  EXPECT_TRUE(diagnose.diagnose.ai);

  auto exp = parse_ok({"export", "--crm", "--calls", "--out", "x.csv"});
  EXPECT_TRUE(exp.export_.crm);
  EXPECT_TRUE(exp.export_.calls);
  EXPECT_EQ(exp.export_.out, "x.csv");
  EXPECT_EQ(parse_ok({"apply-review", "결과.xlsx"}).apply_review.file, "결과.xlsx");
  EXPECT_EQ(parse_ok({"redo", "2026-10-15"}).redo.date, "2026-10-15");
  EXPECT_TRUE(parse_ok({"update", "--install"}).update.install);
  EXPECT_TRUE(parse_ok({"feedback", "--send"}).feedback.send);
}

TEST(CliParser, LockFreeCommands) {
  // Together the two loops sort the commands into lock-free and locked, so a new command belongs
  // in one of them.
  for (const char* c : {"report", "version", "update", "check", "diagnose"})
    EXPECT_TRUE(is_lock_free(c)) << c;
  for (const char* c : {"run", "import", "public", "export", "apply-review", "stats", "feedback", "verify",
                        "redo", "requeue", "recheck", "source-scan", "compare"})
    EXPECT_FALSE(is_lock_free(c)) << c;
}

}  // namespace
}  // namespace telvane::app
