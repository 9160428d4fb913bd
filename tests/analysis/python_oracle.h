// Runs an independent reference computation in Debian's Python (numpy, scipy, statsmodels): the script
// gets the test's inputs as JSON on stdin in the variable `inp` and prints its answer as JSON with
// `out(value)`. The answer comes back as a flat list of numbers.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

struct OracleInput {
    QJsonArray values;
    OracleInput &add(const std::vector<double> &v)
    {
        QJsonArray a;
        for (double x : v)
            a.append(x);
        values.append(a);
        return *this;
    }
    OracleInput &add(double x)
    {
        values.append(x);
        return *this;
    }
};

// Flattens nested lists of numbers.
inline void flatten(const QJsonValue &v, std::vector<double> &out)
{
    if (v.isArray()) {
        for (const QJsonValue &x : v.toArray())
            flatten(x, out);
    } else {
        out.push_back(v.toDouble());
    }
}

inline std::vector<double> python_oracle(const std::string &body, const OracleInput &in = {})
{
    const std::string script = "import sys, json\n"
                               "import numpy as np\n"
                               "inp = json.load(sys.stdin)\n"
                               "def out(v):\n"
                               "    print(json.dumps(np.atleast_1d(np.asarray(v, dtype=float)).tolist()))\n" +
                               body;
    // Through files and the shell: no event loop is needed, and the oracle's errors reach the test log.
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/oracle");
    QFile py(base + QStringLiteral(".py")), input(base + QStringLiteral(".json"));
    if (!py.open(QIODevice::WriteOnly) || !input.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write the oracle's files";
        return {};
    }
    py.write(QByteArray::fromStdString(script));
    py.close();
    input.write(QJsonDocument(in.values).toJson(QJsonDocument::Compact));
    input.close();
    const std::string b = base.toStdString();
    const std::string cmd = "/usr/bin/python3 " + b + ".py < " + b + ".json > " + b + ".out";
    if (std::system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "oracle failed: " << cmd;
        return {};
    }
    QFile answer(base + QStringLiteral(".out"));
    if (!answer.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no answer from the oracle";
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(answer.readAll());
    std::vector<double> result;
    flatten(QJsonValue(doc.array()), result);
    return result;
}
