// The suite's last test: every log, store file and console output the journeys and faults left is
// searched for the secrets they used.
#include "product_harness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace product {
namespace {

TEST(SecretsScan, NothingTheSuiteProducedHoldsASecret) {
    const QDir root(Artifacts::root());
    const QStringList runs = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(runs.isEmpty()) << "nothing to scan under " << root.path().toStdString();
    QStringList secrets = demoSecrets();
    for (const QString& run : runs) {
        QFile f(root.filePath(run + QStringLiteral("/secrets.txt")));
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            secrets << QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    secrets.removeDuplicates();
    // Each run's own files, and the folders any run's product left.
    const QList<SecretHit> hits = scanForSecrets({root.path()}, secrets);
    EXPECT_TRUE(hits.isEmpty()) << describe(hits).toStdString();
    // The scan finds what it looks for.
    QFile probe(root.filePath(QStringLiteral("probe.txt")));
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.write("token=" + secrets.first().toUtf8() + "\n");
    probe.close();
    EXPECT_EQ(scanForSecrets({probe.fileName()}, secrets).size(), 1);
    probe.remove();
}

}  // namespace
}  // namespace product
