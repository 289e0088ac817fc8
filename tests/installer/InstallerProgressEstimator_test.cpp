/*
 * Tests an estimator that turns the install-media tool's output, fed as timed chunks, into
 * progress reports and one closing verdict. Each report carries the current and next percentage, a
 * fixed total of 100, and estimated remaining and overall seconds. The estimator is built from a
 * release's step table, taken from MacOSBuildStepTables by a "macOS <name>" key. The run helper
 * feeds chunks through addOutput, keeps every non-null report, then adds the report from finish
 * and checks that a second finish returns nothing. The cases cover per-release tables, lines split
 * or merged across chunks, failures, cancellation and the raw estimate that GetCreateProgress
 * keeps.
 */
#include "installer/InstallerProgressEstimator.h"

#include <gtest/gtest.h>

#include "installer/MacOSInstallerTables.h"

namespace {

// Flattened copy of one report so whole sequences can be compared with EXPECT_EQ; in the
// expectations, error is 0 while running and 1 or 2 in some closing reports.
struct Report {
  int error, current, next, total, remain, all;
  bool operator==(const Report& o) const {
    return error == o.error && current == o.current && next == o.next && total == o.total &&
           remain == o.remain && all == o.all;
  }
};

// Lets gtest print both sides of a mismatched Report or QList<Report> as six comma-separated
// numbers.
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "{" << r.error << "," << r.current << "," << r.next << "," << r.total << ","
            << r.remain << "," << r.all << "}";
}

// Dereferences p unconditionally, so callers pass it only after checking the pointer is non-null.
Report of(const MacOSInstallerProgressinfoPtr& p) {
  return {p->numError, p->numCurrent, p->numNext, p->numTotal, p->numRemain, p->numAllTime};
}

// Chunks arrive one second apart, starting at second 10.
struct Outcome {
  QList<Report> reports;  // during the run, then the closing one
  // Filled only from the closing report, so it stays empty if finish returns null.
  QString errorText;
};

// Chunks get consecutive seconds, so the n-th chunk (from 0) arrives at second 10 + n.
Outcome run(const QString& version, const QStringList& chunks, bool exitedCleanly = true,
            bool cancelled = false) {
  // An unknown version gets whatever value() returns for a missing key; the "version without a
  // table" case shows such a run still closes at 100.
  InstallerProgressEstimator e(MacOSBuildStepTables().value(version));
  Outcome out;
  int second = 10;
  for (const QString& c : chunks)
    if (auto r = e.addOutput(c.toUtf8(), second++)) out.reports << of(r);
  auto last = e.finish(exitedCleanly, cancelled);
  EXPECT_TRUE(last);
  if (last) {
    out.reports << of(last);
    out.errorText = last->strErrorText;
  }
  // Calling finish again with the same flags must yield null, proving the verdict is given once.
  EXPECT_FALSE(e.finish(exitedCleanly, cancelled)) << "a run closes once";
  return out;
}

// A complete erase line ending in a newline, reused as the opening chunk by several releases.
const QString kSonomaErase = "Erasing disk: 0%... 10%... 20%... 30%... 100%\n";

TEST(InstallerProgressEstimator, KnownTablesHaveTheirRowsAndKeys) {
  const MacOSStepTables tables = MacOSBuildStepTables();
  const QList<MacOSInstallerAppInfoPtr> known = MacOSKnownInstallers();
  // Nine known installers, each of which must have a table under "macOS " plus its OS name.
  ASSERT_EQ(known.size(), 9);
  for (const auto& k : known) EXPECT_TRUE(tables.contains("macOS " + k->strOSName)) << qPrintable(k->strOSName);
  // Row counts differ per release; Tahoe's last row stops at 99 rather than 100.
  struct Case { const char* key; int rows; int lastCurrent; } cases[] = {
      {"macOS Sequoia", 16, 100}, {"macOS Sonoma", 16, 100}, {"macOS Ventura", 16, 100},
      {"macOS Monterey", 14, 100}, {"macOS Big Sur", 14, 100}, {"macOS Catalina", 15, 100},
      {"macOS Mojave", 15, 100}, {"macOS High Sierra", 8, 100}, {"macOS Tahoe 26", 16, 99},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(tables.value(c.key).size(), c.rows) << c.key;
    EXPECT_EQ(tables.value(c.key).last()->i32CurProgress, c.lastCurrent) << c.key;
  }
  EXPECT_EQ(known.last()->strOSAppID, "23A344017");
}

TEST(InstallerProgressEstimator, ChunkSequencesPerVersion) {
  // Each case lists the reports expected in order, the closing one last.
  struct Case {
    const char* name;
    const char* version;
    QStringList chunks;
    // Passed to finish; false makes even a run whose output reached the end close with error 2.
    bool exitedCleanly;
    QList<Report> want;
  } cases[] = {
      {"sonoma, a line per chunk", "macOS Sonoma",
       {kSonomaErase, "Copying essential files...\n", "Copying the macOS RecoveryOS...\n",
        "Making disk bootable...\n", "Copying to disk: 0%...", " 10%...", " 20%...",
        " 30%...", " 40%...", " 50%...", " 60%...", " 70%...", " 80%...", " 90%...",
        " 100%...\n", "Install media now available at \"/Volumes/Install macOS Sonoma\"\n"},
       true,
       // second s, current c: total = s*100/c, remain = total - s.
       {{0, 0, 0, 100, -1, -1}, {0, 0, 1, 100, -1, -1}, {0, 1, 17, 100, 1188, 1200},
        {0, 17, 17, 100, 63, 76}, {0, 17, 18, 100, 68, 82}, {0, 18, 23, 100, 68, 83},
        {0, 23, 31, 100, 53, 69}, {0, 30, 40, 100, 39, 56}, {0, 40, 47, 100, 27, 45},
        {0, 47, 57, 100, 21, 40}, {0, 57, 65, 100, 15, 35}, {0, 65, 74, 100, 11, 32},
        {0, 74, 83, 100, 7, 29}, {0, 83, 92, 100, 4, 27}, {0, 92, 100, 100, 2, 26},
        {0, 100, 100, 100, 0, 25}}},
      {"erase and copy start merged into one chunk", "macOS Sequoia",
       {"Erasing disk: 0%... 10%... 20%... 30%... 100%\nCopying to disk: 0%... 10%...\n"},
       false,
       {{0, 15, 22, 100, 56, 66}, {2, 0, 0, 0, -1, -1}}},
      {"erase line cut in two", "macOS Sequoia",
       {"Erasing disk: 0%... 10%... 20%", "... 30%... 100%\n"}, false,
       {{0, 0, 0, 100, -1, -1}, {2, 0, 0, 0, -1, -1}}},
      {"a chunk holding 90 and 100", "macOS Ventura",
       {kSonomaErase, "Copying to disk: 0%... 10%... 20%... 30%... 40%... 50%... 60%... 70%... 80%...",
        " 90%... 100%...\n"},
       false,
       {{0, 0, 0, 100, -1, -1}, {0, 74, 83, 100, 3, 14}, {0, 91, 100, 100, 1, 13},
        {2, 0, 0, 0, -1, -1}}},
      {"high sierra ends with Done.", "macOS High Sierra",
       {"Erasing disk: 0%... 10%... 20%...", " 30%...", " 100%...\n",
        "Copying installer files to disk...\n", "Making disk bootable...\n",
        "Copying boot files...\n", "Copy complete.\n", "Done.\n"},
       true,
       {{0, 1, 79, 100, 990, 1000}, {0, 79, 89, 100, 2, 13}, {0, 89, 90, 100, 1, 13},
        {0, 90, 95, 100, 1, 14}, {0, 95, 97, 100, 0, 14}, {0, 97, 98, 100, 0, 15},
        {0, 98, 100, 100, 0, 16}, {0, 100, 100, 100, 0, 17}}},
      {"tahoe stops at 99, then the tool's success", "macOS Tahoe 26",
       {kSonomaErase, "Copying to disk: 0%... 10%... 20%... 30%... 40%... 50%... 60%... 70%... 80%... 90%... 100%\n",
        "Install media now available at \"/Volumes/Install macOS Tahoe 26\"\n", "\n"},
       true,
       {{0, 0, 20, 100, -1, -1}, {0, 98, 99, 100, 0, 11}, {0, 99, 100, 100, 0, 12},
        {0, 100, 100, 100, 0, 13}}},
      {"only the last row matches: one report, at the end", "macOS Sonoma",
       {"Ready to start.\n", "Install media now available at \"/Volumes/X\"\n"}, true,
       {{0, 100, 100, 100, 0, 11}}},
      {"output that never matches: only the verdict", "macOS Sonoma",
       {"Ready to start.\n", "Something else.\n"}, true,
       {{2, 0, 0, 0, -1, -1}}},
      {"version without a table", "macOS Nonexistent",
       {"Erasing disk: 0%... 10%... 20%... 30%... 100%\n", "Done.\n"}, true,
       {{0, 100, 100, 100, 0, 11}}},
      {"erase failure", "macOS Sonoma",
       {"Erasing disk: 0%... 10%...\n", "An error occurred erasing the disk.\n"}, false,
       {{1, 0, 0, 0, -1, -1}}},
      {"success text but the tool failed", "macOS Monterey",
       {"Install media now available at \"/Volumes/X\"\n"}, false,
       {{2, 0, 0, 0, -1, -1}}},
  };
  // Worked example from the first case: the third chunk comes at second 12 with current 1, so all
  // = 12*100/1 = 1200 and remain = 1200 - 12 = 1188; the next at second 13 with current 17 gives
  // 1300/17 = 76 by integer division and remain 63. Before any row with a non-zero current is
  // reached, remain and all stay -1.
  for (const Case& c : cases) {
    Outcome o = run(c.version, c.chunks, c.exitedCleanly);
    EXPECT_EQ(o.reports, c.want) << c.name;
  }
}

// What createinstallmedia prints, one paced piece per chunk.
const QStringList kCopyMarks = {"Copying to disk: 0%...", " 10%...", " 20%...", " 30%...", " 40%...", " 50%...",
                                " 60%...", " 70%...", " 80%...", " 90%...", " 100%...\n"};
// Line the tool prints before or after the copy, depending on the release; Monterey prints it
// right after the erase.
const QString kBootable = "Making disk bootable...\n";
const QString kBootFiles = "Copying boot files...\n";
// Builds the tool's success line for a release's volume name.
QString available(const QString& release) {
  return "Install media now available at \"/Volumes/Install macOS " + release + "\"\n";
}

TEST(InstallerProgressEstimator, OlderReleasesOutputReportsTheirTablesValues) {
  // Each piece of the tool's output, in the order its release prints them, reports
  // the row it completes: percentages from the release's table, times from the
  // second the piece came (total = second * 100 / current, remain = total - second).
  struct Case {
    const char* version;
    QStringList chunks;
    QList<Report> want;
  } cases[] = {
      {"macOS Big Sur",
       QStringList{kSonomaErase} + kCopyMarks + QStringList{kBootable, available("Big Sur")},
       {{0, 0, 0, 100, -1, -1}, {0, 1, 5, 100, 1089, 1100}, {0, 5, 10, 100, 228, 240},
        {0, 10, 17, 100, 117, 130}, {0, 17, 27, 100, 68, 82}, {0, 27, 37, 100, 40, 55},
        {0, 37, 48, 100, 27, 43}, {0, 48, 59, 100, 18, 35}, {0, 59, 70, 100, 12, 30},
        {0, 70, 81, 100, 8, 27}, {0, 81, 92, 100, 4, 24}, {0, 92, 92, 100, 1, 22},
        {0, 92, 100, 100, 1, 23}, {0, 100, 100, 100, 0, 23}}},
      {"macOS Catalina",
       QStringList{kSonomaErase} + kCopyMarks + QStringList{kBootable, kBootFiles, available("Catalina")},
       {{0, 2, 2, 100, 490, 500}, {0, 2, 13, 100, 539, 550}, {0, 13, 23, 100, 80, 92},
        {0, 23, 34, 100, 43, 56}, {0, 34, 43, 100, 27, 41}, {0, 43, 52, 100, 19, 34},
        {0, 52, 60, 100, 14, 30}, {0, 60, 72, 100, 11, 28}, {0, 72, 80, 100, 7, 25},
        {0, 80, 89, 100, 4, 23}, {0, 89, 98, 100, 2, 22}, {0, 98, 99, 100, 0, 21},
        {0, 99, 99, 100, 0, 22}, {0, 99, 100, 100, 0, 23}, {0, 100, 100, 100, 0, 24}}},
      {"macOS Mojave",
       QStringList{kSonomaErase} + kCopyMarks + QStringList{kBootable, kBootFiles, available("Mojave")},
       {{0, 1, 2, 100, 990, 1000}, {0, 2, 13, 100, 539, 550}, {0, 13, 23, 100, 80, 92},
        {0, 23, 33, 100, 43, 56}, {0, 33, 43, 100, 28, 42}, {0, 43, 53, 100, 19, 34},
        {0, 53, 61, 100, 14, 30}, {0, 61, 71, 100, 10, 27}, {0, 71, 81, 100, 7, 25},
        {0, 81, 91, 100, 4, 23}, {0, 91, 98, 100, 1, 21}, {0, 98, 99, 100, 0, 21},
        {0, 99, 99, 100, 0, 22}, {0, 99, 100, 100, 0, 23}, {0, 100, 100, 100, 0, 24}}},
      {"macOS Monterey",
       QStringList{kSonomaErase, kBootable} + kCopyMarks + QStringList{available("Monterey")},
       {{0, 0, 0, 100, -1, -1}, {0, 0, 17, 100, -1, -1}, {0, 17, 19, 100, 58, 70},
        {0, 19, 23, 100, 55, 68}, {0, 23, 31, 100, 46, 60}, {0, 31, 49, 100, 33, 48},
        {0, 39, 49, 100, 25, 41}, {0, 49, 57, 100, 17, 34}, {0, 57, 65, 100, 13, 31},
        {0, 65, 74, 100, 10, 29}, {0, 74, 83, 100, 7, 27}, {0, 83, 92, 100, 4, 25},
        {0, 92, 100, 100, 1, 23}, {0, 100, 100, 100, 0, 23}}},
  };
  // Every case exits cleanly and is not cancelled, so each list ends with the closing report at
  // 100.
  for (const Case& c : cases) EXPECT_EQ(run(c.version, c.chunks).reports, c.want) << c.version;
}

TEST(InstallerProgressEstimator, TheLastLinesReadWithTheEndAreNotLost) {
  // Under load the copy's last mark and the closing line come in one read: that
  // read's row is the closing one, told once as the success after the tool ends.
  const Outcome o = run("macOS Ventura", {kSonomaErase,
                                          "Copying to disk: 0%... 10%... 20%... 30%... 40%... 50%... 60%... 70%... 80%...",
                                          " 90%...", " 100%...\n" + available("Ventura")});
  // The merged last chunk comes at second 13 and yields no report of its own; its row shows up
  // only in the closing report, whose all of 13 is 13*100/100 from that chunk's second.
  EXPECT_EQ(o.reports, (QList<Report>{{0, 0, 0, 100, -1, -1}, {0, 74, 83, 100, 3, 14},
                                      {0, 83, 91, 100, 2, 14}, {0, 100, 100, 100, 0, 13}}));
}

TEST(InstallerProgressEstimator, ErrorReportCarriesTheWholeOutput) {
  Outcome o = run("macOS Sonoma", {"Erasing disk: 0%...", " 10%...\n", "An error occurred erasing the disk.\n"},
                  false);
  // The error text is every chunk joined exactly as fed, split erase line included, not just the
  // failing line.
  EXPECT_EQ(o.errorText, "Erasing disk: 0%... 10%...\nAn error occurred erasing the disk.\n");
}

TEST(InstallerProgressEstimator, CancelledRunNeverEndsAsSuccess) {
  // The tool exits cleanly and prints its success line, yet the cancel flag must still win.
  Outcome o = run("macOS Sonoma",
                  {kSonomaErase, "Install media now available at \"/Volumes/X\"\n"}, true, true);
  ASSERT_FALSE(o.reports.isEmpty());
  EXPECT_EQ(o.reports.last(), (Report{2, 0, 0, 0, -1, -1}));
  // No report, during the run or closing, may claim 100 percent once cancelled.
  for (const Report& r : o.reports) EXPECT_LT(r.current, 100);
}

TEST(InstallerProgressEstimator, RawEstimateResetsWhenNothingMatches) {
  InstallerProgressEstimator e(MacOSBuildStepTables().value("macOS Sonoma"));
  // Calls the estimator directly with an explicit second: at 36 the copy's 10 percent mark gives
  // current 18, total 36*100/18 = 200 and remain 200 - 36 = 164.
  ASSERT_TRUE(e.GetCreateProgress(kSonomaErase + "Copying to disk: 0%... 10%...", 36));
  EXPECT_EQ(e.i32CurProgress, 18);
  EXPECT_EQ(e.i32TotalSecond, 200);
  EXPECT_EQ(e.i32RemainSecond, 164);
  // Text that matches no row returns false, sets the current percentage to -1 and still records
  // the second it came at.
  EXPECT_FALSE(e.GetCreateProgress("unrelated", 40));
  EXPECT_EQ(e.i32CurProgress, -1);
  EXPECT_EQ(e.i32CurSecond, 40);
  // Six is the step index the estimator reports after the unmatched call.
  EXPECT_EQ(e.progressIndex(), 6);
}

}  // namespace
