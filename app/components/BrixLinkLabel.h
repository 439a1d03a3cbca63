// TBrixLinkLabel: a label showing a web or mail address, blue and
// underlined with a hand cursor, that opens the address through the desktop
// when clicked. The address is held in lower case and is also the caption;
// an address with an "@" opens as "mailto:" + address.
#ifndef APP_COMPONENTS_BRIXLINKLABEL_H_
#define APP_COMPONENTS_BRIXLINKLABEL_H_

#include <QLabel>

namespace app {

class TDialogs;

// The address a new link label starts with.
inline constexpr const char* kDefaultLinkUrl = "https://www.leitoresbrix.com.br";

class TBrixLinkLabel : public QLabel {
  Q_OBJECT
 public:
  // `dialogs` (borrowed) opens the address.
  TBrixLinkLabel(TDialogs& dialogs, QWidget* parent = nullptr);

  const QString& URL() const { return url_; }
  // Stores the address in lower case and shows it as the caption.
  void SetURL(const QString& url);
  // What a click opens: the address, or "mailto:" + address.
  QString Target() const;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TDialogs& dialogs_;
  QString url_;
};

}  // namespace app

#endif  // APP_COMPONENTS_BRIXLINKLABEL_H_
