#include "app/widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::RichText);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  setOpenExternalLinks(false);
  connect(this, &QLabel::linkActivated, this, [this] { emit Activated(target_); });
}

void TLinkLabel::SetCaption(const QString& caption) {
  caption_ = caption;
  Render();
}

void TLinkLabel::SetTarget(const QString& target) {
  target_ = target;
  setToolTip(target);
  Render();
}

void TLinkLabel::Render() {
  // The href is only a marker: the target is kept apart so no markup reaches it.
  setText(QStringLiteral("<a href=\"link\">%1</a>").arg(caption_.toHtmlEscaped()));
}

TRotatedLabel::TRotatedLabel(double degrees, QWidget* parent)
    : QLabel(parent), degrees_(degrees) {}

void TRotatedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  painter.translate(width() / 2.0, height() / 2.0);
  painter.rotate(degrees_);
  const QRect box = painter.fontMetrics().boundingRect(text());
  painter.drawText(QPointF(-box.width() / 2.0, painter.fontMetrics().ascent() / 2.0), text());
}

TSlidePanel::TSlidePanel(QWidget* content, QWidget* parent)
    : QWidget(parent), hotSpot_(new QToolButton(this)), content_(content) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  hotSpot_->setObjectName(QStringLiteral("PassPanelHotSpot"));
  hotSpot_->setAutoRaise(true);
  hotSpot_->setFixedWidth(14);
  hotSpot_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  layout->addWidget(hotSpot_);
  layout->addWidget(content_);
  connect(hotSpot_, &QToolButton::clicked, this, [this] { SetOpen(!IsOpen()); });
  SetOpen(false);
}

bool TSlidePanel::IsOpen() const { return !content_->isHidden(); }

void TSlidePanel::SetOpen(bool open) {
  content_->setHidden(!open);
  UpdateArrow();
}

void TSlidePanel::UpdateArrow() {
  hotSpot_->setArrowType(IsOpen() ? Qt::LeftArrow : Qt::RightArrow);
}

THelpPanel::THelpPanel(const QPixmap& picture, QWidget* parent)
    : QWidget(parent), picture_(picture) {
  setCursor(Qt::PointingHandCursor);
}

void THelpPanel::SetCornerWidget(QWidget* corner) {
  corner_ = corner;
  corner_->setParent(this);
  corner_->move(width() - corner_->width(), 0);
}

void THelpPanel::resizeEvent(QResizeEvent* event) {
  if (corner_ != nullptr) corner_->move(width() - corner_->width(), 0);
  QWidget::resizeEvent(event);
}

void THelpPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(rect(), picture_);
}

void THelpPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit Clicked();
  QWidget::mousePressEvent(event);
}
