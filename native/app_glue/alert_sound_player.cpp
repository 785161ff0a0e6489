// The part of the alert sound that needs Qt Multimedia, built as a module of its own: its twenty
// or so libraries are loaded when the first alert sound plays, not at every launch.

#include <stddef.h>

#include <QAudioDevice>
#include <QAudioOutput>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>

namespace {

// Owned by the application object, so it goes before Qt shuts down.
struct Player {
    QPointer<QObject> owner;
    QBuffer* buffer{nullptr};
    QMediaPlayer* player{nullptr};
    const unsigned char* clip{nullptr};
};

Player& player_state() {
    static Player state;
    return state;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool zephrin_sound_module_play(
    const unsigned char* wav, size_t size) {
    auto* app = QCoreApplication::instance();
    if (!app || !wav || size == 0)
        return false;
    if (QMediaDevices::defaultAudioOutput().isNull())
        return false;
    Player& p = player_state();
    if (!p.owner || p.clip != wav) {
        delete p.owner;
        p.owner = new QObject(app);
        p.buffer = new QBuffer(p.owner);
        p.buffer->setData(QByteArray::fromRawData(reinterpret_cast<const char*>(wav),
                                                  static_cast<qsizetype>(size)));
        if (!p.buffer->open(QIODevice::ReadOnly))
            return false;
        p.player = new QMediaPlayer(p.owner);
        p.player->setAudioOutput(new QAudioOutput(p.owner));
        p.player->setSourceDevice(p.buffer, QUrl(QStringLiteral("alert.wav")));
        p.clip = wav;
    }
    if (p.player->error() != QMediaPlayer::NoError)
        return false;
    p.player->stop();
    p.player->setPosition(0);
    p.player->play();
    return p.player->error() == QMediaPlayer::NoError;
}
