/*
 * Turns the user's ticks in the file tree into node states and passes the scanner's events on to
 * the delegate. A full scan replaces the scanner and the root list. Expanding a folder reuses the
 * scanner, and makes one when none exists. Ticking a folder sets its offered children and goes
 * down only through expanded, tickable folders; ticking a child works out the state of each father
 * above it. Every change ends in notifyChanged, which refreshes the select-all button and redraws
 * the tree; a change that recurses does this once per level.
 */
#include "services/Controller.h"

#include <QFileInfo>

#include "platform/Workspace.h"
#include "services/Selection.h"

Controller::Controller() = default;
Controller::~Controller() = default;

// Stores the two copy flags that endScan reads later, then starts a fresh scan. A null root list
// is replaced by an empty one, so aRootArr_ is never null after this call.
void Controller::eumeAllRootFileNodeWithRootArr(const FileNodeListRef& rootArr, const QString& rootPath,
                                                bool copyAll, bool copyFiles) {
  isCopyAllFiles_ = copyAll;
  isCopyFiles_ = copyFiles;
  // The previous scanner goes, and with it every result of its scan.
  eumeRoot_ = std::make_unique<EumeRoot>();
  eumeRoot_->setEumeDelegate(this);
  aRootArr_ = rootArr ? rootArr : std::make_shared<FileNodeList>();
  eumeRoot_->eumeAllRootFileNodeWithRootArr(aRootArr_, rootPath);
}

// Called when the scanner finishes a full scan. With copyAll set, it tells the delegate either to
// copy (when copyFiles is also set) or only that the scan ended. It then always asks for a redraw.
// Nothing is called while no delegate is set.
void Controller::endScan() {
  if (isCopyAllFiles_) {
    if (ControllerDelegate* d = aDelegate_.get()) {
      if (isCopyFiles_)
        d->copyFileScanFiles();
      else
        d->endScanFiles();
    }
  }
  if (ControllerDelegate* d = aDelegate_.get()) d->reloadTreeList();
}

// Making the scanner on demand lets a folder be expanded before any full scan has run. aRootArr_
// and the copy flags are left as they were.
void Controller::getNodeListWithFaterNode(FileNode* fatherNode) {
  if (!eumeRoot_) {
    eumeRoot_ = std::make_unique<EumeRoot>();
    eumeRoot_->setEumeDelegate(this);
  }
  eumeRoot_->getNodeListWithFaterNode(fatherNode);
}

void Controller::endEumeNode() {
  if (ControllerDelegate* d = aDelegate_.get()) d->reloadTreeList();
}

void Controller::notifyChanged() {
  if (ControllerDelegate* d = aDelegate_.get()) d->changeSelectAllButtonState();
  if (ControllerDelegate* d = aDelegate_.get()) d->reloadTreeList();
}

void Controller::changeSelectWithNode(FileNode* node, int selectState) {
  if (!node) return;
  // The node itself becomes Selected for any nonzero selectState and NotSelected for zero.
  node->setState(selectState ? FileNode::Selected : FileNode::NotSelected);
  if (node->isDirectory()) {
    // Take a copy: a delegate that redraws must not see the list change under us.
    const FileNodeList children = node->children();
    // What a copy never takes is never reached by a tick.
    for (const FileNodePtr& child : children)
      if (offerOf(*child) != Offer::Never) child->setState(selectState);
    if (node->isExpand()) {
      // Below a row that cannot be ticked only the user's own ticks count.
      for (const FileNodePtr& child : children)
        if (child->isDirectory() && isTickable(*child)) changeSelectWithNode(child.data(), selectState);
    }
  }
  notifyChanged();
}

// The father's state is counted over its offered children only. For example, with three children
// where one is never offered, one is Selected and one is NotSelected, selected is 1 of 2, so the
// father becomes PartlySelected. A single PartlySelected child also makes the father
// PartlySelected.
void Controller::changeFatherNodeSelectStateWithFileNode(FileNode* node, int selectState) {
  if (!node) return;
  if (FileNode* father = node->father()) {
    // Over the children a copy can take: one it never takes, always unticked,
    // would keep its father partly ticked.
    qsizetype selected = 0;
    qsizetype counted = 0;
    bool anyPartly = false;
    for (const FileNodePtr& child : father->children()) {
      if (offerOf(*child) == Offer::Never) continue;
      ++counted;
      if (child->state() == FileNode::Selected) ++selected;
      if (child->state() == FileNode::PartlySelected) anyPartly = true;
    }
    if (selected == counted)
      father->setState(FileNode::Selected);
    else if (selected > 0 || anyPartly)
      father->setState(FileNode::PartlySelected);
    else
      father->setState(FileNode::NotSelected);
    // Recursion climbs only while the father itself has a father: a root's state gets set, but
    // nothing above it is looked for.
    if (father->father()) changeFatherNodeSelectStateWithFileNode(father, selectState);
  }
  notifyChanged();
}

void Controller::selectAllFileNode(int selectState) {
  if (aRootArr_) {
    const FileNodeList roots = *aRootArr_;
    for (const FileNodePtr& root : roots) {
      // A root that a copy never takes keeps its state. A collapsed or untickable root gets only
      // its own state, not its children's.
      if (offerOf(*root) == Offer::Never) continue;
      root->setState(selectState);
      if (root->isExpand() && isTickable(*root)) changeSelectWithNode(root.data(), selectState);
    }
  }
  notifyChanged();
}

// Shows the node's item selected in the file viewer without waiting for it. A node without a path
// does nothing.
void Controller::openFileWithFileNode(FileNode* node) {
  if (!node) return;
  const QString path = node->path();
  if (path.isEmpty()) return;
  platform::Workspace::shared().selectFile(path);
}

// Without a scanner, progress reads 0 and isScanFinished reads false.
float Controller::getProgress() const { return eumeRoot_ ? eumeRoot_->getProgress() : 0.0f; }

bool Controller::isScanFinished() const { return eumeRoot_ && eumeRoot_->isScanFinished(); }
