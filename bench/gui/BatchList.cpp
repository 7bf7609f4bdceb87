// Figures of the batch tab: adding many found files to the list at once
// through "S&earch Files" (every file is checked against the listed sources)
// and a batch run whose repairs take no time, so what is measured is the
// list, the log and the loop themselves.
// Usage: bench_gui_batch_list [rows...]   (default 1000 10000 50000)
#include "frontend/framework/MainWindow.h"
#include "frontend/framework/MessageBox.h"
#include "frontend/framework/TextAndPaths.h"
#include "frontend/search/SearchWindow.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace {

class Setting : public TProgramSettings {
public:
    using TProgramSettings::TProgramSettings;
    QString GetDefaultOpenDirectory() override { return {}; }
};

class Form : public TMainWindow {
public:
    using TMainWindow::AddFileToList;
    using TMainWindow::btnRepairFiles;
    using TMainWindow::btnSearchFiles;
    using TMainWindow::FileList;

protected:
    void HandleEngineMessage(std::uint32_t, const void*, bool& handled) override { handled = false; }
    QString GetDefaultDstFile(const QString& src) override { return StripFileExt(src) + QStringLiteral("_fixed.mdb"); }
    bool IsDstSingleFile() override { return true; }
    bool DstFileExists(const QString&) override { return false; }
    bool RunRepair(const QString&, const QString&) override { return true; }
    QString GetSuccessMessage(const QString& src, const QString&) override {
        return QStringLiteral("Database '%1' has been recovered successfully!").arg(ExtractFileName(src));
    }
    std::unique_ptr<QDialog> CreateResultForm(const QString&) override { return nullptr; }
    void LoadOptions() override { FSetting = std::make_unique<Setting>(QStringLiteral("updates-batch-bench")); }
    void SaveOptions() override { FSetting.reset(); }
    void AddSettingInfo(QStringList&) override {}
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    TMessageBox::setAnswerProvider([](TMsgKind, const QString&, TMsgButtons) { return TMsgAnswer::OK; });

    QList<int> sizes;
    for (int i = 1; i < argc; ++i) sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty()) sizes = {1000, 10000, 50000};

    QTemporaryDir work;  // the outputs' folder must exist; no file is written
    // The search window hands over `found` files, all selected.
    QVector<TFileRecord> found;
    SetModalRunner([&found](QDialog& dialog) {
        auto* search = qobject_cast<TSearchWindow*>(&dialog);
        if (!search) return int(QDialog::Rejected);
        search->ClearSearchResults();
        emit search->lf->Found(found);
        search->fl->selectAll();
        search->Tag = 1;
        return int(QDialog::Accepted);
    });

    std::printf("%8s %16s %14s %14s\n", "rows", "search add ms", "batch ms", "batch us/row");
    for (int rows : sizes) {
        found.clear();
        for (int i = 0; i < rows; ++i) {
            TFileRecord r;
            r.Directory = work.path();
            r.FileName = QStringLiteral("db%1.mdb").arg(i);
            found << r;
        }
        Form form;
        form.FormCreate({});
        QElapsedTimer clock;
        clock.start();
        form.btnSearchFiles->click();
        const qint64 searchMs = clock.elapsed();
        if (form.FileList->topLevelItemCount() != rows) {
            std::printf("expected %d rows, got %d\n", rows, form.FileList->topLevelItemCount());
            return 1;
        }
        clock.restart();
        form.btnRepairFiles->click();
        const qint64 batchMs = clock.elapsed();
        std::printf("%8d %16lld %14lld %14.1f\n", rows, static_cast<long long>(searchMs), static_cast<long long>(batchMs),
                    rows ? 1000.0 * double(batchMs) / rows : 0.0);
        std::fflush(stdout);
    }
    SetModalRunner({});
    TMessageBox::setAnswerProvider({});
    return 0;
}
