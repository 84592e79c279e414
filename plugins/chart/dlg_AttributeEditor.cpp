/*
 * Shows an attribute manager's attributes as rows of a two-column tree in a tool window, the value
 * column drawn as text, a colour swatch or a pen-style line and edited in place by a delegate that
 * picks its editor by the attribute's kind. Each row keeps the attribute's raw pointer in column 0
 * under kAttributeRole; the delegate reads it back to fill its editor, check the entry and write
 * it to both the attribute and the model. That model write fires itemChanged, whose handler
 * redraws the row from the attribute with signals blocked. Losing activation ends any editing and
 * hides the window.
 */
#include "plugins/chart/dlg_AttributeEditor.h"

#include "platform/ui/color.h"

#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <climits>

namespace {

constexpr int kAttributeRole = Qt::UserRole;
constexpr int kValueColumn = 1;

const qxui::TColor kOfferedColors[] = {qxui::clBlack,  qxui::clMaroon,  qxui::clGreen, qxui::clOlive,
                                       qxui::clNavy,   qxui::clPurple,  qxui::clTeal,  qxui::clGray,
                                       qxui::clSilver, qxui::clRed,     qxui::clLime,  qxui::clYellow,
                                       qxui::clBlue,   qxui::clFuchsia, qxui::clAqua,  qxui::clWhite};

QPixmap colorSwatch(qxui::TColor Color, QSize Size) {
  QPixmap swatch(Size);
  swatch.fill(Qt::transparent);
  QPainter painter(&swatch);
  painter.setPen(Qt::black);
  // Only the low 24 bits of the colour are painted, inside a black-outlined box starting 2 pixels
  // from the top.
  painter.setBrush(qxui::toQColor(Color & 0xFFFFFF));
  painter.drawRect(QRect(QPoint(0, 2), Size - QSize(1, 5)));
  return swatch;
}

// The low seven bits of GetType hold the kind; every switch here ignores the bits above.
int32_t kindOf(Iqx2Attribute& Attribute) { return Attribute.GetType() & 0x7F; }

// The editors of the value column, by the kind of the row's attribute.
class ValueDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    Iqx2Attribute* attribute = attributeAt(index);
    // Rows without an attribute pointer get Qt's default editor, and the other overrides fall back
    // the same way.
    if (!attribute) return QStyledItemDelegate::createEditor(parent, option, index);
    switch (kindOf(*attribute)) {
      case atqxInteger:
      case atqxPenWidth: {
        // The width's range is checked when the value is taken, so that an
        // entry outside 1 .. 20 becomes the default rather than a near value.
        auto* spin = new QSpinBox(parent);
        spin->setRange(INT_MIN, INT_MAX);
        return spin;
      }
      case atqxColor:
        return colorEditor(parent);
      case atqxPenStyle: {
        auto* combo = new QComboBox(parent);
        combo->setIconSize(QSize(90, 12));
        // Each item's data is its style number 0 to 4, which setModelData reads back as the new
        // value.
        for (int32_t style = 0; style <= 4; ++style)
          combo->addItem(PenStylePicture(style, QSize(90, 12)), QString(), style);
        return combo;
      }
      default:
        return new QLineEdit(parent);
    }
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    Iqx2Attribute* attribute = attributeAt(index);
    if (!attribute) return QStyledItemDelegate::setEditorData(editor, index);
    const QVariant value = attribute->GetValue();
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
      spin->setValue(value.toInt());
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // A value not in the list gives -1, leaving no current item, as happens for a colour outside
      // the offered ones.
      const int found = combo->findData(value.toInt());
      combo->setCurrentIndex(found);
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      line->setText(attribute->GetValueText());
    }
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    Iqx2Attribute* attribute = attributeAt(index);
    if (!attribute) return QStyledItemDelegate::setModelData(editor, model, index);
    QVariant value;
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
      value = spin->value();
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      value = combo->currentData();
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      // Text entries are parsed by the attribute itself and read back, so the check below sees the
      // parsed value.
      attribute->SetValueText(line->text());
      value = attribute->GetValue();
    }
    // An out-of-range entry becomes the default: a pen width of 25 is replaced by the default, not
    // by 20.
    if (!isValid(*attribute, value)) value = attribute->GetDefault();
    attribute->SetValue(value);
    // Writing the model fires itemChanged, which redraws the row from the attribute.
    model->setData(index, value, Qt::EditRole);
  }

  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
    editor->setGeometry(option.rect);
  }

 private:
  static Iqx2Attribute* attributeAt(const QModelIndex& index) {
    // The pointer sits on column 0, whichever column is being edited.
    return static_cast<Iqx2Attribute*>(index.siblingAtColumn(0).data(kAttributeRole).value<void*>());
  }

  static bool isValid(Iqx2Attribute& Attribute, const QVariant& Value) {
    switch (kindOf(Attribute)) {
      case atqxPenWidth:
        return Value.toInt() >= 1 && Value.toInt() <= 20;
      case atqxPenStyle:
        // A combo with no current item yields an invalid QVariant, which is rejected and falls
        // back to the default.
        return Value.isValid() && Value.toInt() >= 0 && Value.toInt() <= 4;
      default:
        return true;
    }
  }

  // The offered colours and "自定义..." which asks for any colour.
  static QComboBox* colorEditor(QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setIconSize(QSize(60, 12));
    for (const qxui::TColor color : kOfferedColors) combo->addItem(colorSwatch(color, QSize(60, 12)), QString(), color);
    combo->addItem(QStringLiteral("自定义..."));
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated), combo, [combo](int row) {
      // Offered colours carry data; only the trailing custom entry has none and opens the dialog.
      if (combo->itemData(row).isValid()) return;
      const QColor chosen = QColorDialog::getColor(Qt::yellow, combo);
      if (!chosen.isValid()) return;
      const qxui::TColor color = qxui::fromQColor(chosen);
      // The chosen colour is inserted at the custom entry's row and selected, so currentData
      // yields it and the custom entry moves down one.
      combo->insertItem(row, colorSwatch(color, QSize(60, 12)), QString(), color);
      combo->setCurrentIndex(row);
    });
    return combo;
  }
};

}  // namespace

QPixmap PenStylePicture(int32_t Style, QSize Size) {
  // Style indexes this table directly; the callers here loop over 0 to 4 or clamp into that range.
  static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
  QPixmap picture(Size);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setPen(QPen(Qt::black, 1, styles[Style]));
  painter.drawLine(2, Size.height() / 2, Size.width() - 3, Size.height() / 2);
  return picture;
}

Iqx2Attribute* RowAttribute(const QTreeWidgetItem& Row) {
  return static_cast<Iqx2Attribute*>(Row.data(0, kAttributeRole).value<void*>());
}

TdlgAttributeEditor::TdlgAttributeEditor(QWidget* parent) : QWidget(parent, Qt::Tool), Tree(new QTreeWidget(this)) {
  setWindowTitle(QStringLiteral("属性编辑器"));
  resize(243, 383);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Tree);
  Tree->setColumnCount(2);
  Tree->setHeaderLabels({QStringLiteral("属性名称"), QStringLiteral("赋值")});
  Tree->setRootIsDecorated(false);
  Tree->setColumnWidth(0, 106);
  Tree->header()->setStretchLastSection(true);
  Tree->setIconSize(QSize(90, 12));
  Tree->setItemDelegateForColumn(kValueColumn, new ValueDelegate(Tree));
  // AllEditTriggers opens the delegate's editor as soon as a value cell becomes current.
  Tree->setEditTriggers(QAbstractItemView::AllEditTriggers);
  connect(Tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
    if (column != kValueColumn) return;
    if (Iqx2Attribute* attribute = RowAttribute(*row)) {
      // showValue sets the row's icon and text, each of which would fire itemChanged again; the
      // blocker stops that repeat.
      const QSignalBlocker quiet(Tree);
      showValue(*row, *attribute);
    }
  });
}

void TdlgAttributeEditor::SetAttributes(Iqx2AttributeManager* Attributes) {
  // The same manager again keeps the rows and any open editing.
  if (Attributes == Shown.get()) return;
  Shown = qxcom::ComPtr<Iqx2AttributeManager>(Attributes);
  // Blocked so that filling the rows does not reach the itemChanged handler.
  const QSignalBlocker quiet(Tree);
  Tree->clear();
  if (!Attributes) return;
  for (int32_t i = 0; i < Attributes->Count(); ++i) {
    const qxcom::ComPtr<Iqx2Attribute> attribute = Attributes->GetAttribute(i);
    auto* row = new QTreeWidgetItem(Tree);
    row->setText(0, attribute->GetName());
    row->setData(0, kAttributeRole, QVariant::fromValue<void*>(attribute.get()));
    row->setFlags(row->flags() | Qt::ItemIsEditable);
    showValue(*row, *attribute);
  }
}

void TdlgAttributeEditor::showValue(QTreeWidgetItem& Row, Iqx2Attribute& Attribute) {
  const QVariant value = Attribute.GetValue();
  // Icon and text are both cleared first, so a kind that shows only one of them drops the other.
  Row.setIcon(kValueColumn, QIcon());
  Row.setText(kValueColumn, QString());
  switch (kindOf(Attribute)) {
    case atqxColor:
      // A null colour shows the no-colour caption instead of a swatch.
      if (value.isNull())
        Row.setText(kValueColumn, QStringLiteral("没有选择颜色"));
      else
        Row.setIcon(kValueColumn, colorSwatch(value.toInt(), QSize(60, 12)));
      break;
    case atqxPenStyle:
      Row.setIcon(kValueColumn,
                  PenStylePicture(value.toInt() >= 0 && value.toInt() <= 4 ? value.toInt() : 0, QSize(90, 12)));
      break;
    default:
      Row.setText(kValueColumn, Attribute.GetValueText());
  }
}

void TdlgAttributeEditor::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only losing activation while visible hides the window; gaining it, or a hidden window, returns
  // early.
  if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible()) return;
  Tree->setCurrentIndex(QModelIndex());  // ends the open editing, keeping what was entered
  hide();
}
