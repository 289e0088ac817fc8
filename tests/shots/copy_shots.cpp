// The copy screen's pictures: the choice page with the picker open, the file
// browser, the confirmation, the progress, the success and the failure pane.
#include <QAbstractItemModel>
#include <QTest>
#include <QTreeView>

#include "Shots.h"
#include "copy/DiskCopyViewController.h"
#include "platform/Gate.h"
#include "shell/MainWindowController.h"

namespace {

// The copy screen's clock starts from this fixed instant, so the times in the shots match on every
// run.
const QDateTime kNow(QDate(2026, 12, 10), QTime(16, 5, 9));

// Opens the picker of box 1 or 2, waits up to 20 s for the volume's row, clicks it, then waits
// until the row is gone. It returns true only if all three steps succeed.
bool pick(ScreenDriver& d, int box, const QString& volume) {
  return d.click(QString("selectDiskBut%1").arg(box)) && d.click("diskRow:" + volume, 20000) &&
         d.waitHidden("diskRow:" + volume);
}

}  // namespace

QDC_SHOTS("copy") {
  ScreenDriver d;
  // Each reading of the clock is one second later than the last, so consecutive readings never
  // repeat.
  d.main().copyScreen()->setClock([n = 0]() mutable { return kNow.addSecs(n++); });
  pick(d, 1, "Macintosh HD");
  d.click("selectDiskBut2");
  d.waitShown("diskRow:USB Stick", 20000);
  shots::save(d, outDir, "copy-choice");
  d.click("diskRow:USB Stick");
  d.waitHidden("diskRow:USB Stick");

  // The browser, listed, with one folder ticked; then Done.
  d.click("lComboBoxOpen");
  d.click("copyModeSome");
  // The browser runs its own modal loop, so the ticking and the shot are done from `when`. They
  // start once Refresh and Done both take clicks.
  d.when(
      [&] {
        return d.isUsable("listRefresh") && d.isUsable("listDone");
      },
      [&] {
        ScreenDriver::click(d.find("listSelectAll"));
        auto* tree = d.find<QTreeView>("listOutline");
        QAbstractItemModel* m = tree->model();
        // Finds the row whose column 1 reads "Users" and clicks column 0 of that row, which ticks
        // that folder.
        for (int r = 0; r < m->rowCount(); ++r)
          if (m->data(m->index(r, 1)).toString() == "Users")
            ScreenDriver::click(tree->viewport(), tree->visualRect(m->index(r, 0)).center());
        shots::save(d, outDir, "copy-browser");
        ScreenDriver::click(d.find("listDone"));
      },
      30000);
  d.click("lComboBoxSearch");
  d.waitHidden("DiskListWC");

  d.click("copyButton");
  d.waitShown("copyMakeSureDone");
  shots::save(d, outDir, "copy-confirm");

  // The gate is armed before the start, so the copy halts at its first item. The progress shot is
  // taken while it waits, and then the copy is released.
  platform::gates::arm("DoCopyFiles.item");
  d.click("copyMakeSureDone");
  platform::gates::waitReached("DoCopyFiles.item");
  shots::save(d, outDir, "copy-progress");
  platform::gates::release("DoCopyFiles.item");
  d.waitShown("copySuccessPane", 60000);
  shots::save(d, outDir, "copy-success");

  d.click("copyDoneButton");
  pick(d, 1, "Data");
  pick(d, 2, "USB Stick");
  // The world's rsync is made to fail, so this second copy ends on the failure pane.
  d.worldCommand("fail", {"rsync"});
  d.click("copyButton");
  d.click("copyMakeSureDone");
  d.waitShown("copyFailPane", 60000);
  shots::save(d, outDir, "copy-failure");
}
