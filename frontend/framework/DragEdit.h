// A line edit that accepts local files dropped from the desktop.
#pragma once

#include <QLineEdit>
#include <QStringList>

class TDragEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDragEdit(QWidget* parent = nullptr);
    void SetAcceptFiles(bool accept);

signals:
    // Local paths of the dropped files, in drop order.
    void DropFile(const QStringList& files);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool FAcceptFiles = false;
};
