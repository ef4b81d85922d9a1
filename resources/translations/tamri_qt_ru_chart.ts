<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>chart_view</name>
    <message>
        <source>Period to backward</source>
        <translation>Период назад</translation>
    </message>
    <message>
        <source>Period to forward</source>
        <translation>Период вперед</translation>
    </message>
</context>
<context>
    <name>trend_serie</name>
    <message>
        <source>Trend color changing</source>
        <translation>Изменение цвета отображения тренда</translation>
    </message>
    <message>
        <source>Change the color for this trend everywhere?</source>
        <translation>Изменить цвет для этого тренда везде?</translation>
    </message>
</context>
</TS>
