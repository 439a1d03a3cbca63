/*
 * A link-styled QLabel whose lower-cased address is both caption and target; a left-button release
 * inside it emits clicked, then passes Target to the opener.
 */
#include "app/components/BrixLinkLabel.h"

#include <QMouseEvent>
#include <utility>

namespace app {

TBrixLinkLabel::TBrixLinkLabel(TShellOpen open, QWidget* parent)
    : QLabel(parent), open_(std::move(open)) {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, Qt::blue);
  setPalette(p);
  setCursor(Qt::PointingHandCursor);
  SetURL(QString::fromLatin1(kDefaultLinkUrl));
}

void TBrixLinkLabel::SetURL(const QString& url) {
  url_ = url.toLower();
  setText(url_);
}

QString TBrixLinkLabel::Target() const {
  return url_.contains(QLatin1Char('@')) ? QStringLiteral("mailto:") + url_
                                         : url_;
}

void TBrixLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A release dragged outside the label, or a release of another button, does nothing.
  if (event->button() != Qt::LeftButton || !rect().contains(event->pos())) {
    return;
  }
  emit clicked();
  if (open_) open_(window(), QStringLiteral("open"), Target());
}

}  // namespace app
