#pragma once
// A serial channel open on the simulated gimbal, and small file helpers.

#include "link/simpledevio.h"
#include "support/simfixture.h"
#include "support/waitfor.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kt9test {

/// The channel, connected to a started simulator; `recorder` hears every event.
struct LiveLink {
    explicit LiveLink(kt9sim::Options options = kt9sim::Options()) : gimbal(options)
    {
        channel.addListener(&recorder);
        if (gimbal.started())
            channel.onPortArrived(gimbal.path());
    }
    ~LiveLink()
    {
        channel.close();
        channel.removeListener(&recorder);
    }
    bool connected()
    {
        return waitFor([&] { return recorder.countKind(kel::kDevEventConnected) > 0; });
    }
    kt9sim::Simulator& sim() { return gimbal.sim(); }

    SimGimbal gimbal;
    kel::SimpleDevIo channel;
    EventRecorder recorder;
};

/// Files written into a temporary folder for one test.
class Files {
public:
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace kt9test
