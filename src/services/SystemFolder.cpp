#include "services/SystemFolder.h"

#include <QSet>
#include <mutex>

#include "platform/Bundle.h"
#include "platform/plist/PropertyList.h"

namespace {

// The list is read once per resource file: the tree asks for every row it draws.
struct SystemList {
  std::mutex mutex;
  QString loadedFrom;
  bool loaded = false;
  QSet<QString> paths;
};

SystemList& systemList() {
  static SystemList list;
  return list;
}

// Calls `use` with the list as the bundle's resource holds it now.
template <class F>
auto withSystemList(F&& use) {
  const QString resource = platform::Bundle::mainBundle().pathForResource("SystemFile", "plist");
  SystemList& list = systemList();
  std::lock_guard<std::mutex> lock(list.mutex);
  if (!list.loaded || list.loadedFrom != resource) {
    list.paths.clear();
    list.loadedFrom = resource;
    list.loaded = true;
    if (!resource.isEmpty()) {
      if (auto dict = plist::readDictionary(resource)) {
        const int count = dict->size();
        for (int i = 0; i < count; ++i) {
          const QVariant value = dict->value(QString::number(i));
          if (value.isValid()) list.paths.insert(value.toString());
        }
      }
    }
  }
  return use(list.paths);
}

}  // namespace

bool SystemFolder::isSystemFileWithFilePath(const QString& path) {
  return withSystemList([&](const QSet<QString>& paths) { return paths.contains(path); });
}

QSet<QString> SystemFolder::systemFilePaths() {
  return withSystemList([](const QSet<QString>& paths) { return paths; });
}
