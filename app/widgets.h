// Small widgets of the main and about windows: a link label whose caption is separate from
// its target, a label drawn at an angle, the slide-out panel with its hot spot, and the
// clickable help panel.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QWidget>

class QToolButton;

// A link whose caption the language files set; activating it emits Activated(target).
class TLinkLabel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString caption READ Caption WRITE SetCaption)

 public:
  explicit TLinkLabel(QWidget* parent = nullptr);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);
  QString Target() const { return target_; }
  void SetTarget(const QString& target);

 signals:
  void Activated(const QString& target);

 private:
  void Render();
  QString caption_;
  QString target_;
};

// A label whose text is drawn turned clockwise by the given angle, centred in the label.
class TRotatedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TRotatedLabel(double degrees, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double degrees_;
};

// A panel that slides its content in and out: a narrow hot spot on its left edge toggles
// the content. Its hint (tool tip) tells the user so.
class TSlidePanel : public QWidget {
  Q_OBJECT

 public:
  explicit TSlidePanel(QWidget* content, QWidget* parent = nullptr);
  bool IsOpen() const;
  void SetOpen(bool open);
  QToolButton* HotSpot() const { return hotSpot_; }

 private:
  void UpdateArrow();
  QToolButton* hotSpot_;
  QWidget* content_;
};

// The start-up guide: a picture stretched over the panel with child labels on it. A click
// anywhere on it (labels let clicks through) emits Clicked.
class THelpPanel : public QWidget {
  Q_OBJECT

 public:
  THelpPanel(const QPixmap& picture, QWidget* parent = nullptr);
  // A child kept in the top right corner, outside the layout.
  void SetCornerWidget(QWidget* corner);

 signals:
  void Clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPixmap picture_;
  QWidget* corner_ = nullptr;
};
