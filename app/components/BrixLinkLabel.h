// TBrixLinkLabel: a label showing a web or mail address, blue and
// underlined with a hand cursor, that opens the address through the desktop
// when clicked. The address is held in lower case and is also the caption;
// an address with an "@" opens as "mailto:" + address.
//
// The desktop is reached through the opener the owner passes in (the
// window passes its dialogs' shell verb), so tests see what would open.
#ifndef APP_COMPONENTS_BRIXLINKLABEL_H_
#define APP_COMPONENTS_BRIXLINKLABEL_H_

#include <QLabel>
#include <functional>

namespace app {

// Asks the desktop to run `verb` ("open") on `target`, for the window
// `window`; false when it could not.
using TShellOpen = std::function<bool(QWidget* window, const QString& verb,
                                      const QString& target)>;

// The address a new link label starts with.
inline constexpr const char* kDefaultLinkUrl =
    "https://www.leitoresbrix.com.br";

class TBrixLinkLabel : public QLabel {
  Q_OBJECT
 public:
  // `open` opens the address when the label is clicked.
  explicit TBrixLinkLabel(TShellOpen open, QWidget* parent = nullptr);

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
  TShellOpen open_;
  QString url_;
};

}  // namespace app

#endif  // APP_COMPONENTS_BRIXLINKLABEL_H_
