#include "queue/fileactivity.h"

namespace zorv {

// Without a process list or leases the queue relies on its settle rule alone.
WriterLook FindOpenWriters(const QList<FileIdentity> &files)
{
    return {QList<std::optional<OpenWriter>>(files.size()), false};
}

LeaseAnswer ProbeLease(const QByteArray &, const FileIdentity &)
{
    return LeaseAnswer::Unknown;
}

QString NetworkFileSystemOf(const QString &)
{
    return {};
}

WriterVisibility VisibilityOf(const QString &)
{
    return {};
}

namespace {

class NoNotifier final : public FolderNotifier {
public:
    void ensureWatching() override {}
    bool active() const override { return false; }
    void readPending() override {}
    quint64 watchesBegun() const override { return 0; }
};

} // namespace

std::unique_ptr<FolderNotifier> FolderNotifier::create(const QString &)
{
    return std::make_unique<NoNotifier>();
}

} // namespace zorv
