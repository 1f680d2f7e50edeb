#pragma once
// The network service settings file ./cnt_net/config.json: the device name, the remote-platform
// server, the three service switches (agent link, screen video, local HTTP API) and two folders.
// The start-up sequence and the network settings dialog write it, the network service manager
// reads it whenever it (re)starts the services, and the remote-platform agent gets its absolute
// path as its only argument.
//
// Writers keep every key they do not own, and replace the file whole: the new contents go to a
// temporary file beside it, which is then renamed over it. A writer that dies half-way (power
// loss, a kill) leaves the old file or the new one, never an empty or cut-off file.
#include <QJsonObject>
#include <QString>

class NetServiceConfig {
public:
    enum ReadResult {
        NotOpened,   // the file is missing or cannot be read
        Unparsable,  // it does not hold a JSON object; the object read is empty
        Parsed,
    };

    // What the network services take from the file.
    struct Services {
        QString devicename;          // "devicename"; a value that is not a string reads as empty
        bool netfunc = false;        // "device_worknetfunc": only the JSON value true is on
        bool video = false;          // "device_workvideo"
        bool apifunc = false;        // "device_workapifunc"
        QString workspace;           // "workspace", default "./cnt_net/workspace/"; an absolute
                                     // folder is given through the system-path seam
    };

    static const QString kDefaultWorkspace;  // "./cnt_net/workspace/"
    static const QString kVersion;           // "18.22.1.85", written as "version"

    // "./cnt_net/config.json", relative to the program folder (the working directory).
    static QString relativePath();
    // The program folder + "/" + "cnt_net/config.json": the agent's argument.
    static QString absolutePath();

    // Reads the whole file; *out is the object read (empty unless Parsed).
    static ReadResult readObject(QJsonObject* out, const QString& file = relativePath());
    // Replaces the file by obj as indented JSON (keys in alphabetical order, UTF-8) through a
    // temporary file and a rename. False when it could not be written (the folder is missing,
    // say); the file is then as it was. Never creates the folder.
    static bool writeObject(const QJsonObject& obj, const QString& file = relativePath());

    // The service reader: false (and *out untouched) when the file cannot be opened; an
    // unparsable file counts as an empty object.
    static bool readServices(Services* out, const QString& file = relativePath());
    static Services servicesFrom(const QJsonObject& obj);
};

// At every start, before the network service manager starts: sets "version" and "camcount"
// (numCamera, a JSON number) in the settings file and keeps every other key of a parsable file;
// an unparsable or missing file becomes an object of these two keys. Nothing is written when
// ./cnt_net does not exist.
void writeVersionToJson();
