// The questions and notices the window asks in message boxes, as the desktop shows them.
#include "Screens.h"
#include "app/SizeFormatter.h"
#include "app/WidgetAlerts.h"
#include "model/Localizer.h"
#include "model/UnfinishedDownloads.h"
#include "window/LinkRouter.h"

#include <QLocale>
#include <QMessageBox>

#include <memory>

namespace rw::screens {

namespace {

// The box is created without a parent and owned by the unique_ptr, so it is destroyed as soon as
// its image has been taken; renderWidget shows it off screen first.
QImage messageBox(const Alerts::Request& request, qreal ratio)
{
    std::unique_ptr<QMessageBox> box(WidgetAlerts::createMessageBox(request, nullptr));
    return renderWidget(box.get(), ratio);
}

// The notice about a file the user asked for that the browser mode cannot list.
Alerts::Request offeredFileAlert(const QString& name, const char* infoKey)
{
    Alerts::Request request;
    // The file name is the only argument formatted into the message.
    request.message
        = Localizer::formattedStringForKey(QStringLiteral("alertOfferedFileCannotBeListedMessage"), { name });
    // The key arrives as a plain ASCII literal, so it is converted with fromLatin1; the two
    // offered-file shots differ only in this key and the file name.
    request.informativeText = Localizer::localizedStringForKey(QString::fromLatin1(infoKey));
    return request;
}

QList<Shot> questionShots()
{
    return {
        { QStringLiteral("question-clear-unfinished-one"),
            [](qreal ratio) {
                // One file of 17,300,000 bytes. The size is formatted with the C locale, so the
                // digits and separators do not depend on the machine's locale.
                const UnfinishedData data { 1, 17'300'000 };
                return messageBox(clearingUnfinishedQuestion(data, SizeFormatter(QLocale::c())(data.bytes)), ratio);
            } },
        { QStringLiteral("question-clear-unfinished-many"),
            [](qreal ratio) {
                // Three files, so the question takes its form for more than one file.
                const UnfinishedData data { 3, 162'400'000 };
                return messageBox(clearingUnfinishedQuestion(data, SizeFormatter(QLocale::c())(data.bytes)), ratio);
            } },
        { QStringLiteral("question-remove-unfinished-one"),
            [](qreal ratio) {
                // Exactly 2^20 bytes, a single file.
                const UnfinishedData data { 1, 1'048'576 };
                return messageBox(removingUnfinishedQuestion(data, SizeFormatter(QLocale::c())(data.bytes)), ratio);
            } },
        { QStringLiteral("question-remove-unfinished-many"),
            [](qreal ratio) {
                // Two files, the smallest count above one.
                const UnfinishedData data { 2, 48'300'000 };
                return messageBox(removingUnfinishedQuestion(data, SizeFormatter(QLocale::c())(data.bytes)), ratio);
            } },
        { QStringLiteral("alert-nothing-could-open"),
            [](qreal ratio) {
                Alerts::Request request;
                // The message takes a folder path as its argument, while the informative text
                // takes another localised string as its argument.
                request.message = Localizer::formattedStringForKey(
                    QStringLiteral("alertCannotOpenMessage"), { QStringLiteral("/home/alex/Downloads/Reelwright") });
                request.informativeText = Localizer::formattedStringForKey(QStringLiteral("alertCannotOpenInfo"),
                    { Localizer::localizedStringForKey(QStringLiteral("openOutsideTriedFileManager")) });
                return messageBox(request, ratio);
            } },
        { QStringLiteral("alert-page-not-reached"),
            [](qreal ratio) {
                // Only a host name is passed, not a full address.
                return messageBox(LinkRouter::pageNotReachedAlert(QStringLiteral("www.youtube.com")), ratio);
            } },
        { QStringLiteral("alert-invalid-address"),
            [](qreal ratio) {
                // An address that has a space in its host, a doubled dot and an invalid percent
                // escape.
                return messageBox(LinkRouter::invalidAddressAlert(QStringLiteral("http://exa mple..com/%%zz")), ratio);
            } },
        { QStringLiteral("alert-invalid-address-long"),
            [](qreal ratio) {
                // The same alert with a far longer address, so the box has to lay out a very wide
                // argument.
                return messageBox(LinkRouter::invalidAddressAlert(QStringLiteral(
                                      "https://files example.org/private/reports/2026/quarterly-report-final-v3.mp4"
                                      "?token=0123456789abcdef0123456789abcdef&expires=1767225600&signature=%%zz")),
                    ratio);
            } },
        { QStringLiteral("alert-offered-file-made-by-page"),
            [](qreal ratio) {
                return messageBox(
                    offeredFileAlert(QStringLiteral("orders-2024.csv"), "alertOfferedFileMadeByPageInfo"), ratio);
            } },
        { QStringLiteral("alert-offered-file-answers-form"),
            [](qreal ratio) {
                return messageBox(
                    offeredFileAlert(QStringLiteral("export.zip"), "alertOfferedFileAnswersFormInfo"), ratio);
            } },
        { QStringLiteral("alert-not-a-package"),
            [](qreal ratio) {
                Alerts::Request request;
                // Here the message is a plain localised string, and only the informative text
                // takes an argument.
                request.message = Localizer::localizedStringForKey(QStringLiteral("alertNotAPackageMessage"));
                request.informativeText = Localizer::formattedStringForKey(
                    QStringLiteral("alertNotAPackageInfo"), { QStringLiteral("/home/alex/Pictures/Holiday") });
                return messageBox(request, ratio);
            } },
    };
}

// Registered at static initialisation, like the other families.
const FamilyRegistration registration(QStringLiteral("questions"), questionShots);

} // namespace

} // namespace rw::screens
