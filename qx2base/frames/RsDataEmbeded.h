// A block of bytes carried inside the program: a component named N finds its
// block in the Qt resource ":/embedded/N" (built into the library or plug-in
// that holds it) and can write it out, for example before running it.
#pragma once

#include "qx2base/export.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

class QIODevice;

class QX2BASE_API TRsDataEmbedded : public QObject {
 public:
  // Reads the block stored under the name; empty when there is none.
  explicit TRsDataEmbedded(const QString& Name, QObject* parent = nullptr);

  // The resource that holds the block of a component of this name.
  static QString ResourcePath(const QString& Name);
  // Reads the block stored under the component's current name.
  void ReadData();

  // False when the file or stream cannot be read; the block is then unchanged.
  bool DataLoadFromFile(const QString& FileName);
  bool DataLoadFromStream(QIODevice& Stream);
  // The file is written under a temporary name and renamed into place;
  // false when that fails.
  bool DataSaveToFile(const QString& FileName) const;
  bool DataSaveToStream(QIODevice& Stream) const;
  int32_t GetSize() const { return int32_t(Data.size()); }
  const QByteArray& Bytes() const { return Data; }

 private:
  QByteArray Data;
};
