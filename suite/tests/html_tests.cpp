// html_tests.cpp - the fleet report's escaping of every text that comes from a board.
#include <gtest/gtest.h>
#include "html_report.h"

TEST(Html, Escape)
{
    struct { const char *text, *want; } const cases[] = {
        {"plain board-01", "plain board-01"},
        {"<script>alert(\"x\")</script>", "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;"},
        {"a&b 'c'", "a&amp;b &#39;c&#39;"},
        {"line\nbreak\x01", "line?break?"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.want, html_escape(c.text));
    }
}
