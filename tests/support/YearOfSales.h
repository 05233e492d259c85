#pragma once

#include <QDateTime>
#include <QStringList>

// A venue's year of business for benchmarks: orders spread evenly over the year from 1 January
// 10:00, two in three table orders with their session, payments, goods bought at the table,
// an assistant every tenth and a refund line every fiftieth; the rest counter sales. Every sale
// line has its profit row and stock batch; card uses, income, erase rows, card sales and
// renewals beside them. Fills the local database with set statements, in one transaction.
namespace YearOfSales {

struct Size
{
    int orders = 300000;
    int year = 2024;
};

// The statements that fill the year (run them with LocalSql::runAll).
QStringList statements(const Size &size);
// The moment of order `i` (1-based), as the rows carry it.
QDateTime orderTime(const Size &size, int i);

} // namespace YearOfSales
