#include "app/fileactivity.h"

namespace zorv {

// Without a process list the queue relies on its settle rule alone.
QList<std::optional<OpenWriter>> FindOpenWriters(const QList<FileIdentity> &files)
{
    return QList<std::optional<OpenWriter>>(files.size());
}

namespace {

class NoNotifier final : public FolderNotifier {
public:
    void ensureWatching() override {}
    bool active() const override { return false; }
};

} // namespace

std::unique_ptr<FolderNotifier> FolderNotifier::create(const QString &)
{
    return std::make_unique<NoNotifier>();
}

} // namespace zorv
