#pragma once

// Finds a page's widget the way a user or a script names it, by its object name, instead of
// through members made public for tests.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QtGlobal>

namespace vantrel::testing {

// The one object called `name` under `root` (at any depth), as a W. A name that is missing, used
// twice, or carried by an object of another type ends the test run at once with a message saying
// which, rather than handing back a null pointer that crashes later.
template <class W>
W *named(const QObject &root, const char *name)
{
    const QString wanted = QString::fromLatin1(name);
    const QList<QObject *> found = root.findChildren<QObject *>(wanted);
    const QByteArray where =
        root.objectName().isEmpty() ? QByteArray(root.metaObject()->className()) : root.objectName().toUtf8();
    if (found.isEmpty())
        qFatal("no object named \"%s\" under %s", name, where.constData());
    if (found.size() > 1)
        qFatal("more than one object named \"%s\" under %s", name, where.constData());
    auto *widget = dynamic_cast<W *>(found.front());
    if (widget == nullptr)
        qFatal("the object named \"%s\" under %s is a %s, not the type the test expects", name, where.constData(),
               found.front()->metaObject()->className());
    return widget;
}

// Whether anything under `root` is called `name`: for pages that make their widgets on first need.
inline bool has_named(const QObject &root, const char *name)
{
    return root.findChild<QObject *>(QString::fromLatin1(name)) != nullptr;
}

}  // namespace vantrel::testing
