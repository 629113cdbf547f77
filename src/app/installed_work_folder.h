#pragma once
#include "base/work_folder.h"
#include <QString>
#include <QStringList>

namespace kvp::app {

// The work folder of a program installed from the package (/usr/bin/kvp beside /usr/share/kvp) and started
// without "--workdir" or KVP_HOME: ~/.local/share/kvp ($XDG_DATA_HOME/kvp), made on the first start with the
// demo database and the demo fr.ini, as scripts/run.sh makes demo/ in a checkout. A program run from its
// build folder, or from a folder that holds its own "database", keeps the executable's folder.
class InstalledWorkFolder {
public:
    struct Choice {
        base::WorkFolder folder;
        bool installed = false; // ~/.local/share/kvp was taken
        bool created = false;   // the folder's database was made now
        QString error;        // why the demo database could not be made (Russian), empty when it was
        // What the program says about it on start ("Рабочая папка: ..."), and on first start the new database.
        QString notice() const;
    };

    // `shareFolder` is where the package keeps the schema and the demo fr.ini (../share/kvp beside the
    // executable); `dataHome` the user's data folder (~/.local/share).
    static Choice choose(const QStringList& arguments, const QString& executableFolder);
    static Choice choose(const QStringList& arguments, const QString& executableFolder, const QString& shareFolder,
                         const QString& dataHome);
};

} // namespace kvp::app
