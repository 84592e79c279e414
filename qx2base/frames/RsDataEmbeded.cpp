/*
 * Keeps a named block of bytes in memory. The constructor fills it from the embedded resource for
 * the object's name. The load functions replace it from a file or stream, and the save functions
 * write it out whole.
 */
#include "qx2base/frames/RsDataEmbeded.h"

#include <QFile>
#include <QSaveFile>

TRsDataEmbedded::TRsDataEmbedded(const QString& Name, QObject* parent) : QObject(parent) {
  setObjectName(Name);
  ReadData();
}

QString TRsDataEmbedded::ResourcePath(const QString& Name) { return QStringLiteral(":/embedded/") + Name; }

void TRsDataEmbedded::ReadData() {
  Data.clear();
  // An empty name gives an empty block without looking anything up.
  if (objectName().isEmpty()) return;
  QFile resource(ResourcePath(objectName()));
  if (resource.open(QIODevice::ReadOnly)) Data = resource.readAll();
}

bool TRsDataEmbedded::DataLoadFromFile(const QString& FileName) {
  QFile file(FileName);
  return file.open(QIODevice::ReadOnly) && DataLoadFromStream(file);
}

bool TRsDataEmbedded::DataLoadFromStream(QIODevice& Stream) {
  const auto* file = qobject_cast<QFileDevice*>(&Stream);
  QByteArray bytes = Stream.readAll();
  // The bytes are read before Data is touched, so a file read error leaves the old block in place.
  // Other devices are not checked for errors.
  if (file && file->error() != QFileDevice::NoError) return false;
  Data = std::move(bytes);
  return true;
}

bool TRsDataEmbedded::DataSaveToFile(const QString& FileName) const {
  QSaveFile file(FileName);
  // Without commit the temporary file is discarded, so a short write leaves any existing file
  // untouched.
  return file.open(QIODevice::WriteOnly) && DataSaveToStream(file) && file.commit();
}

bool TRsDataEmbedded::DataSaveToStream(QIODevice& Stream) const { return Stream.write(Data) == Data.size(); }
