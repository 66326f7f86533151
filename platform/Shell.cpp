/*
 * Carries out desktop requests through Qt, behind virtual methods that a replacement can override.
 * Desktop() creates the real object when none is installed, both on first use and after
 * SetDesktop(nullptr). SetDesktop hands over ownership of the earlier object, so a reference kept
 * from Desktop() lasts no longer than what the caller does with it. Paths and arguments are
 * converted in the locale's 8-bit encoding, dialog captions and filters as Latin-1.
 */
#include "platform/Shell.h"

#include <QAudioDevice>
#include <QColorDialog>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMediaDevices>
#include <QPointer>
#include <QProcess>
#include <QSoundEffect>
#include <QStringList>

#include <utility>

namespace {

QString Text(const std::string& bytes) {
  return QString::fromLocal8Bit(bytes);
}
std::string Bytes(const QString& text) {
  return text.toLocal8Bit().toStdString();
}

std::unique_ptr<TDesktop>& Installed() {
  static std::unique_ptr<TDesktop> desktop;
  return desktop;
}

// One effect for the whole run: a new sound stops the one still playing, as
// the system's player does. It goes with the application object.
QSoundEffect& SoundEffect() {
  // QPointer becomes null when the application object deletes the effect, so a later call creates
  // a new one instead of using a dead pointer.
  static QPointer<QSoundEffect> effect;
  if (!effect) effect = new QSoundEffect(QCoreApplication::instance());
  return *effect;
}

}  // namespace

TDesktop::~TDesktop() = default;

bool TDesktop::OpenUrl(const QUrl& url) {
  return url.isValid() && QDesktopServices::openUrl(url);
}

bool TDesktop::OpenFile(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(Text(path)));
}

bool TDesktop::StartProgram(const std::string& program, const std::vector<std::string>& args,
                            std::int64_t* pid) {
  QStringList list;
  for (const auto& arg : args) list << Text(arg);
  qint64 started = 0;
  const bool ok = QProcess::startDetached(Text(program), list, QString(), &started);
  // A failed start stores 0, so the caller never reads a leftover id.
  if (pid) *pid = ok ? started : 0;
  return ok;
}

bool TDesktop::PlaySound(const std::string& path) {
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  const bool resource = path.rfind(":/", 0) == 0;
  // Resource paths skip the test for a file on disk.
  if (path.empty() || (!resource && !QFileInfo(Text(path)).isFile())) return false;
  if (QMediaDevices::audioOutputs().isEmpty()) return false;
  QSoundEffect& effect = SoundEffect();
  effect.stop();
  // Qt wants a resource as a URL here: ":/a.wav" becomes "qrc:/a.wav".
  effect.setSource(resource ? QUrl(QStringLiteral("qrc") + Text(path))
                            : QUrl::fromLocalFile(Text(path)));
  effect.play();
  return true;
}

bool TDesktop::ChooseColor(QWidget* owner, QColor& color) {
  const QColor chosen = QColorDialog::getColor(color, owner);
  // A cancelled dialog returns an invalid colour; the caller's color then keeps its value.
  if (!chosen.isValid()) return false;
  color = chosen;
  return true;
}

std::string TDesktop::GetOpenFileName(QWidget* owner, const std::string& caption,
                                      const std::string& initialPath, const std::string& filter) {
  // Cancelling gives a null QString, which converts to an empty string.
  return Bytes(QFileDialog::getOpenFileName(owner, QString::fromLatin1(caption), Text(initialPath),
                                            QString::fromLatin1(filter)));
}

std::string TDesktop::GetSaveFileName(QWidget* owner, const std::string& caption,
                                      const std::string& initialPath, const std::string& filter) {
  return Bytes(QFileDialog::getSaveFileName(owner, QString::fromLatin1(caption), Text(initialPath),
                                            QString::fromLatin1(filter), nullptr,
                                            QFileDialog::DontConfirmOverwrite));
}

TDesktop& Desktop() {
  auto& desktop = Installed();
  if (!desktop) desktop = std::make_unique<TDesktop>();
  return *desktop;
}

std::unique_ptr<TDesktop> SetDesktop(std::unique_ptr<TDesktop> desktop) {
  // The result is null when no desktop had been created yet; passing that back later still leads
  // to the real one.
  return std::exchange(Installed(), std::move(desktop));
}
