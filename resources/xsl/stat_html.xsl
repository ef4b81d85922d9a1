<?xml version="1.0" encoding="utf-8"?>
<!-- The statistics page of one channel for a day, a month or a year, with
     links between the pages: each link is the date of its element followed by
     "?day", "?month" or "?year", the page to open for that date. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="html" encoding="utf-8"/>

<xsl:variable name="months-genitive"
  select="'|01января|02февраля|03марта|04апреля|05мая|06июня|07июля|08августа|09сентября|10октября|11ноября|12декабря|'"/>
<xsl:variable name="months-nominative"
  select="'|01январь|02февраль|03март|04апрель|05май|06июнь|07июль|08август|09сентябрь|10октябрь|11ноябрь|12декабрь|'"/>

<xsl:template match="/">
  <html>
    <head>
      <title>Хозучетная статистика</title>
      <style type="text/css">
h1 { font-size: 12pt; }
.simple_td { background-color: #F4EEDE; border: none; border-radius: 5px; padding: 10px; text-align: center; }
.main_td { background-color: #F0F0F0; vertical-align: middle; text-align: center; }
.value_text { font-size: large; color: #5D351B; }
.xrel { color: blue; }
</style>
    </head>
    <body>
      <xsl:apply-templates select="stat_day|stat_month|stat_year"/>
    </body>
  </html>
</xsl:template>

<!-- Heading of a page; the context is the root element. -->
<xsl:template name="title">
  <xsl:param name="date"/>
  <h1>
    <xsl:text>Хозучет </xsl:text>
    <xsl:choose>
      <xsl:when test="@type = 'SUM'">(суммарный): </xsl:when>
      <xsl:when test="@type = 'AVG'">(средний): </xsl:when>
      <xsl:when test="@type = 'KEEP'">(нарастающий): </xsl:when>
    </xsl:choose>
    <xsl:value-of select="@channel"/>
    <xsl:if test="@name">
      <xsl:text> - </xsl:text>
      <xsl:value-of select="@name"/>
    </xsl:if>
    <xsl:if test="string-length(translate(@eu, ' &#9;&#10;&#13;', '')) &gt; 0">
      <xsl:text> (</xsl:text>
      <xsl:value-of select="@eu"/>
      <xsl:text>)</xsl:text>
    </xsl:if>
    <xsl:text> за </xsl:text>
    <xsl:value-of select="$date"/>
  </h1>
</xsl:template>

<!-- The value of the context element, written into the element that calls
     it: a partly valid value is marked (blue, its share as the tooltip), a
     value without valid data shows as three dashes. -->
<xsl:template name="value-str">
  <xsl:param name="link"/>
  <xsl:if test="rel &gt; 0 and rel &lt; 1">
    <xsl:attribute name="class">xrel</xsl:attribute>
    <xsl:attribute name="title"><xsl:apply-templates select="rel"/></xsl:attribute>
  </xsl:if>
  <xsl:choose>
    <xsl:when test="rel = 0">---</xsl:when>
    <xsl:when test="string-length($link) &gt; 0">
      <a href="{$link}"><xsl:value-of select="val"/></a>
    </xsl:when>
    <xsl:otherwise>
      <xsl:value-of select="val"/>
    </xsl:otherwise>
  </xsl:choose>
</xsl:template>

<!-- "hh:mm - hh:mm" from a start time and a length in hours. -->
<xsl:template name="period-str">
  <xsl:param name="start"/>
  <xsl:param name="length"/>
  <xsl:variable name="hour" select="substring($start, 12, 2)"/>
  <xsl:variable name="minutes" select="substring($start, 15, 2)"/>
  <xsl:value-of select="concat($hour, ':', $minutes, ' - ', format-number((number($hour) + $length) mod 24, '00'), ':', $minutes)"/>
</xsl:template>

<!-- The share of valid data in whole per cent. -->
<xsl:template match="rel">
  <xsl:choose>
    <xsl:when test=". = 0">---</xsl:when>
    <xsl:otherwise><xsl:value-of select="concat(format-number(. * 100, '#'), '%')"/></xsl:otherwise>
  </xsl:choose>
</xsl:template>

<xsl:template match="min|max">
  <xsl:value-of select="concat(name(), ' = ')"/>
  <xsl:choose>
    <xsl:when test="../rel = 0">---</xsl:when>
    <xsl:otherwise><xsl:value-of select="."/></xsl:otherwise>
  </xsl:choose>
</xsl:template>

<xsl:template name="month-name">
  <xsl:param name="table"/>
  <xsl:param name="time"/>
  <xsl:value-of select="substring-before(substring-after($table, concat('|', substring($time, 4, 2))), '|')"/>
</xsl:template>

<!-- "5 марта" -->
<xsl:template name="day-str">
  <xsl:param name="time" select="time"/>
  <xsl:value-of select="concat(number(substring($time, 1, 2)), ' ')"/>
  <xsl:call-template name="month-name">
    <xsl:with-param name="table" select="$months-genitive"/>
    <xsl:with-param name="time" select="$time"/>
  </xsl:call-template>
</xsl:template>

<!-- "март" -->
<xsl:template name="month-str">
  <xsl:param name="time" select="time"/>
  <xsl:call-template name="month-name">
    <xsl:with-param name="table" select="$months-nominative"/>
    <xsl:with-param name="time" select="$time"/>
  </xsl:call-template>
</xsl:template>

<!-- " 2024 г." -->
<xsl:template name="year-str">
  <xsl:param name="time" select="time"/>
  <xsl:value-of select="concat(' ', substring($time, 7, 4), ' г.')"/>
</xsl:template>

<!-- "СМЕНА 1:08:00 - 20:00"; the context is a shift. -->
<xsl:template name="shift-header2">
  <xsl:value-of select="concat('СМЕНА ', @number, ':')"/>
  <xsl:call-template name="period-str">
    <xsl:with-param name="start" select="time"/>
    <xsl:with-param name="length" select="count(hour)"/>
  </xsl:call-template>
</xsl:template>

<!-- The two closing rows of every page: totals, and the share of valid data. -->
<xsl:template name="totals">
  <xsl:param name="label"/>
  <xsl:param name="link"/>
  <tr>
    <td><xsl:value-of select="$label"/></td>
    <td>
      <xsl:call-template name="value-str">
        <xsl:with-param name="link" select="$link"/>
      </xsl:call-template>
    </td>
    <td><xsl:apply-templates select="min"/></td>
    <td><xsl:apply-templates select="max"/></td>
  </tr>
  <tr>
    <td>Достоверность:</td>
    <td><xsl:apply-templates select="rel"/></td>
  </tr>
</xsl:template>

<!-- A day: per shift, its hours in two rows, the shift summary at the right. -->
<xsl:template match="stat_day">
  <xsl:call-template name="title">
    <xsl:with-param name="date">
      <xsl:call-template name="day-str"/>
      <xsl:call-template name="year-str"/>
    </xsl:with-param>
  </xsl:call-template>
  <table width="100%" height="100%" border="0" cellspacing="10" cellpadding="0">
    <xsl:for-each select="shift">
      <xsl:variable name="rows" select="ceiling(count(hour) div 2)"/>
      <tr>
        <xsl:for-each select="hour[position() &lt;= $rows]">
          <td class="simple_td">
            <xsl:call-template name="period-str">
              <xsl:with-param name="start" select="time"/>
              <xsl:with-param name="length" select="1"/>
            </xsl:call-template>
            <p><xsl:call-template name="value-str"/></p>
          </td>
        </xsl:for-each>
        <td class="main_td" rowspan="2" height="100%" style="padding:30;">
          <xsl:call-template name="shift-header2"/>
          <p class="value_text"><xsl:call-template name="value-str"/></p>
        </td>
      </tr>
      <tr>
        <xsl:for-each select="hour[position() &gt; $rows]">
          <td class="simple_td">
            <xsl:call-template name="period-str">
              <xsl:with-param name="start" select="time"/>
              <xsl:with-param name="length" select="1"/>
            </xsl:call-template>
            <p class="value_text"><xsl:call-template name="value-str"/></p>
          </td>
        </xsl:for-each>
      </tr>
    </xsl:for-each>
    <xsl:call-template name="totals">
      <xsl:with-param name="label">Итого за сутки:</xsl:with-param>
      <xsl:with-param name="link" select="concat(time, '?month')"/>
    </xsl:call-template>
  </table>
</xsl:template>

<!-- A month: per decade, rows of five days, the decade summary at the right. -->
<xsl:template match="stat_month">
  <xsl:call-template name="title">
    <xsl:with-param name="date">
      <xsl:call-template name="month-str"/>
      <xsl:call-template name="year-str"/>
    </xsl:with-param>
  </xsl:call-template>
  <table width="100%" cellpadding="0" cellspacing="10">
    <xsl:for-each select="decade">
      <xsl:variable name="rows" select="ceiling(count(day) div 5)"/>
      <xsl:for-each select="day[position() mod 5 = 1]">
        <tr>
          <xsl:for-each select=". | following-sibling::day[position() &lt; 5]">
            <td width="15%" class="simple_td">
              <xsl:call-template name="day-str"/>
              <p class="value_text">
                <xsl:call-template name="value-str">
                  <xsl:with-param name="link" select="concat(time, '?day')"/>
                </xsl:call-template>
              </p>
            </td>
          </xsl:for-each>
          <xsl:if test="position() = 1">
            <xsl:for-each select="..">
              <td class="main_td" rowspan="{$rows}">
                <xsl:value-of select="concat('Декада ', @number)"/>
                <p><xsl:call-template name="value-str"/></p>
              </td>
            </xsl:for-each>
          </xsl:if>
        </tr>
      </xsl:for-each>
    </xsl:for-each>
    <xsl:call-template name="totals">
      <xsl:with-param name="label">Итого за месяц:</xsl:with-param>
      <xsl:with-param name="link" select="concat(time, '?year')"/>
    </xsl:call-template>
  </table>
</xsl:template>

<!-- A year: one row per quarter, its months and the quarter summary. -->
<xsl:template match="stat_year">
  <xsl:call-template name="title">
    <xsl:with-param name="date">
      <xsl:call-template name="year-str"/>
    </xsl:with-param>
  </xsl:call-template>
  <table width="100%" cellpadding="0" cellspacing="10">
    <xsl:for-each select="quart">
      <tr>
        <xsl:for-each select="month">
          <td width="25%" class="simple_td">
            <xsl:call-template name="month-str"/>
            <p>
              <xsl:call-template name="value-str">
                <xsl:with-param name="link" select="concat(time, '?month')"/>
              </xsl:call-template>
            </p>
          </td>
        </xsl:for-each>
        <td class="main_td">
          <xsl:value-of select="concat('КВАРТАЛ ', @number)"/>
          <p><xsl:call-template name="value-str"/></p>
        </td>
      </tr>
    </xsl:for-each>
    <xsl:call-template name="totals">
      <xsl:with-param name="label">Итого за год:</xsl:with-param>
    </xsl:call-template>
  </table>
</xsl:template>

</xsl:stylesheet>
