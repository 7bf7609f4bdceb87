// Takes the pictures of docs/screenshots: every tab of the Access program's
// window after a repair of a real database, the result window and its
// Export window.
//   xvfb-run -a jetmend_screenshots OUTPUT_FOLDER [SOURCE.mdb]
// Runs on the real window system (xcb under Xvfb), not offscreen, so the
// pictures show what a user sees.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include "apps/jetmend/AccessMainWindow.h"
#include "apps/jetmend/AccessResultWindow.h"
#include "frontend/framework/ExportDialog.h"

namespace {

class ShotForm : public TAccessMainWindow {
public:
    using TAccessMainWindow::AddFileToList;
};

bool Save(QWidget& w, const QString& file) {
    QTest::qWait(200);
    const bool ok = w.grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: jetmend_screenshots OUTPUT_FOLDER [SOURCE.mdb]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    const QString source = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                    : QStringLiteral(JM_CORPUS_DIR "/jet4/indexTestV2003.mdb");
    // The pictures start from the defaults, never from the user's own settings.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QTemporaryDir work;

    bool ok = true;
    TMessageBox::setAnswerProvider([](TMsgKind, const QString& text, TMsgButtons) {
        std::printf("message: %s\n", qPrintable(text));
        return TMsgAnswer::Yes;
    });
    SetModalRunner([&](QDialog& dialog) {
        if (qobject_cast<TAccessResultWindow*>(&dialog)) {
            dialog.show();
            ok = Save(dialog, out.filePath(QStringLiteral("result-window.png"))) && ok;
            auto* form = static_cast<TAccessResultWindow*>(&dialog);
            if (form->PageControl->count() > 1) {
                form->PageControl->setCurrentIndex(1);
                ok = Save(dialog, out.filePath(QStringLiteral("result-window-relationships.png"))) && ok;
            }
            if (form->btnExport) form->btnExport->click();
            dialog.hide();
        } else if (auto* exporter = qobject_cast<TExportDialog*>(&dialog)) {
            // The Export window after an export to SQLite.
            exporter->show();
            QSignalSpy finished(exporter, &TExportDialog::finished);
            exporter->btnExport->click();
            if (finished.isEmpty()) finished.wait(120000);
            ok = Save(dialog, out.filePath(QStringLiteral("export-dialog.png"))) && ok;
            exporter->hide();
        }
        return int(QDialog::Rejected);
    });

    ShotForm w;
    w.FormCreate({});
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) std::fprintf(stderr, "window not exposed\n");
    // Relations on, so the result window has its Relationships page.
    w.findChild<QCheckBox*>(QStringLiteral("chkRecoverRelation"))->setChecked(true);
    w.findChild<QLineEdit*>(QStringLiteral("txtSrcFile"))->setText(source);
    w.findChild<QLineEdit*>(QStringLiteral("txtDstFile"))->setText(work.filePath(QFileInfo(source).fileName()));
    w.findChild<QPushButton*>(QStringLiteral("btnRepair"))->click();
    ok = Save(w, out.filePath(QStringLiteral("repair-tab.png"))) && ok;

    w.AddFileToList(source);
    w.AddFileToList(QStringLiteral(JM_CORPUS_DIR "/jet3/testV1997.mdb"));
    w.findChild<QPushButton*>(QStringLiteral("btnBatchRepairTab"))->click();
    ok = Save(w, out.filePath(QStringLiteral("batch-repair-tab.png"))) && ok;
    w.findChild<QPushButton*>(QStringLiteral("btnOptionsTab"))->click();
    w.findChild<QPushButton*>(QStringLiteral("btnOptionsSubTab"))->click();
    ok = Save(w, out.filePath(QStringLiteral("options-tab.png"))) && ok;
    w.findChild<QPushButton*>(QStringLiteral("btnAdvOptionsSubTab"))->click();
    ok = Save(w, out.filePath(QStringLiteral("advanced-options-tab.png"))) && ok;
    w.findChild<QPushButton*>(QStringLiteral("btnAboutTab"))->click();
    ok = Save(w, out.filePath(QStringLiteral("about-tab.png"))) && ok;
    return ok ? 0 : 1;
}
