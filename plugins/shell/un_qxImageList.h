// The main window's image list as other plug-ins reach it (IqxImageList):
// the images of the menus, page buttons and page picker, each with a name.
// The names start as the images' decimal indexes; a plug-in adds its images
// as "name=value" and finds them by name.
#pragma once

#include "platform/ui/image_list.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"

#include <QStringList>

class TqxImageList final : public qxcom::RefCounted<TqxImageList, IqxImageList> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxImageList> interfaceTable[] = {
      qxcom::interfaceEntry<TqxImageList, IqxImageList>(IID_IqxImageList)};

  // Starts with a copy of the given images.
  explicit TqxImageList(const qxui::ImageList& Initial);

  qxui::ImageList* GetImageList() override { return &Images; }
  // -1 for an image that cannot be taken (a null one): the two lists stay in
  // step. A picture without transparency is masked with its lower left colour.
  int32_t AddImage(const QImage& Bitmap, const QString& Name) override;
  bool DeleteImage(int32_t Index) override;
  // Only names of the form "name=value" are found, letter case ignored.
  int32_t IndexOfName(const QString& Name) override;
  bool GetImage(int32_t Index, QImage& Bitmap) override;

  const qxui::ImageList& List() const { return Images; }
  const QStringList& Names() const { return ImageNames; }

 private:
  qxui::ImageList Images;
  QStringList ImageNames;
};
