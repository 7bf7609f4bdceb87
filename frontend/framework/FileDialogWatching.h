// A file dialog kept for the life of a window keeps watching every folder it
// has shown, and its model re-reads a whole folder on each change there. The
// engine writes its output and temporary files into exactly such folders, so
// a hidden dialog would cost the window CPU for every file the repair makes.
#pragma once

class QFileDialog;

// The dialog watches the folders it shows only while it is visible.
void WatchFoldersOnlyWhileShown(QFileDialog& dialog);
