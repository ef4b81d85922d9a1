<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>crash_report</name>
    <message>
        <source>[tamri_qt] Application error report</source>
        <translation>[tamri] Отчет об ошибке приложения</translation>
    </message>
    <message>
        <source>Crash minidump file</source>
        <translation>Файл минидампа с ошибкой</translation>
    </message>
    <message>
        <source>Crash log file</source>
        <translation>Файл сведений об ошибке</translation>
    </message>
    <message>
        <source>Configuration file</source>
        <translation>Файл конфигурации</translation>
    </message>
    <message>
        <source>Save error report</source>
        <translation>Сохранить отчет об ошибке</translation>
    </message>
    <message>
        <source>The file cannot be read: %1</source>
        <translation>Не удалось прочитать файл: %1</translation>
    </message>
    <message>
        <source>Please describe your error
</source>
        <translation>Опишите, пожалуйста, что вы делали перед тем как произошла ошибка
</translation>
    </message>
    <message>
        <source>The error report %1 does not exist.</source>
        <translation>Отчет об ошибке %1 не существует.</translation>
    </message>
    <message>
        <source>The error report could not be saved to %1: %2</source>
        <translation>Не удалось сохранить отчет об ошибке в %1: %2</translation>
    </message>
    <message>
        <source>the report folder %1 cannot be created: %2</source>
        <translation>не удалось создать папку отчета %1: %2</translation>
    </message>
    <message>
        <source>the report folder %1 is a symbolic link</source>
        <translation>папка отчета %1 является символической ссылкой</translation>
    </message>
    <message>
        <source>%1 is not a folder</source>
        <translation>%1 не является папкой</translation>
    </message>
    <message>
        <source>the report folder %1 belongs to another user</source>
        <translation>папка отчета %1 принадлежит другому пользователю</translation>
    </message>
    <message>
        <source>other users can enter the report folder %1: %2</source>
        <translation>папка отчета %1 доступна другим пользователям: %2</translation>
    </message>
</context>
<context>
    <name>crashrpt::report_details_dlg</name>
    <message>
        <source>Filename</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Size, bytes</source>
        <translation>Размер, байт</translation>
    </message>
</context>
<context>
    <name>report_details_dlg</name>
    <message>
        <source>Error report's content</source>
        <translation>Содержание отчета об ошибке</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>report_dlg</name>
    <message>
        <source>Application error occured</source>
        <translation>Ошибка приложения</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'MS Shell Dlg 2'; font-size:8pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin:0px;"&gt;&lt;span style=" font-weight:600;"&gt;Orvan configuration error occured.&lt;/span&gt;&lt;/p&gt;
&lt;p style=" margin:0px;"&gt;&lt;span style=" font-weight:600;"&gt;The application have closed.&lt;/span&gt;&lt;/p&gt;
&lt;p style=" margin:0px;"&gt;&lt;span style=" font-weight:600;"&gt;Sorry.&lt;/span&gt;&lt;/p&gt;
&lt;p style="-qt-paragraph-type:empty; margin:0px;"&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=" margin:0px;"&gt;Unsaved data may be lost.&lt;/p&gt;
&lt;p style="-qt-paragraph-type:empty; margin:0px;"&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=" margin:0px;"&gt;&lt;span style=" font-weight:600;"&gt;Send a report to Quelmar&lt;/span&gt;&lt;/p&gt;
&lt;p style="-qt-paragraph-type:empty; margin:0px;"&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=" margin:0px;"&gt;The report have created. &lt;/p&gt;
&lt;p style=" margin:0px;"&gt;It is ananymous.&lt;/p&gt;
&lt;p style="-qt-paragraph-type:empty; margin:0px;"&gt;&lt;br /&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head&gt;&lt;meta name="qrichtext" content="1" /&gt;&lt;style type="text/css"&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body style=" font-family:'MS Shell Dlg 2'; font-size:8pt; font-weight:400; font-style:normal;"&gt;
&lt;p style=" margin:0px;"&gt;&lt;span style=" font-weight:600;"&gt;Конфигурирование устройств серии ОРВАН - обнаружена ошибка.&lt;/span&gt;&lt;/p&gt;
&lt;p style=" margin:0px;"&gt;&lt;span style=" font-weight:600;"&gt;Приложение будет закрыто.&lt;/span&gt;&lt;/p&gt;
&lt;p style=" margin:0px;"&gt;&lt;span style=" font-weight:600;"&gt;Приносим извинения за неудобство.&lt;/span&gt;&lt;/p&gt;
&lt;p style="-qt-paragraph-type:empty; margin:0px;"&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=" margin:0px;"&gt;Если работа не была закончена некоторые данные могут быть потеряны.&lt;/p&gt;
&lt;p style="-qt-paragraph-type:empty; margin:0px;"&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=" margin:0px;"&gt;&lt;span style=" font-weight:600;"&gt;Передайте сведения об ошибке в ЗАО "Квелмар"&lt;/span&gt;&lt;/p&gt;
&lt;p style="-qt-paragraph-type:empty; margin:0px;"&gt;&lt;br /&gt;&lt;/p&gt;
&lt;p style=" margin:0px;"&gt;Создан отчет об ошибке, который вы можете отправить нам. &lt;/p&gt;
&lt;p style=" margin:0px;"&gt;Этот отчет будет конфиденциальным и анонимным.&lt;/p&gt;
&lt;p style="-qt-paragraph-type:empty; margin:0px;"&gt;&lt;br /&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Show Report</source>
        <translation>Просмотр отчета</translation>
    </message>
    <message>
        <source>Send dump</source>
        <translation>Отправить отчет в техподдержку</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Orvan configuration error occured.</source>
        <translation>Конфигурирование устройств серии ОРВАН - обнаружена ошибка.</translation>
    </message>
    <message>
        <source>The application have closed.</source>
        <translation>Приложение будет закрыто.</translation>
    </message>
    <message>
        <source>Sorry.</source>
        <translation>Приносим извинения за неудобство.</translation>
    </message>
    <message>
        <source>Unsaved data may be lost.</source>
        <translation>Если работа не была закончена некоторые данные могут быть потеряны.</translation>
    </message>
    <message>
        <source>No error report was kept: there is nothing to send.</source>
        <translation>Отчет об ошибке не сохранен, отправлять нечего.</translation>
    </message>
    <message>
        <source>The reason: %1.</source>
        <translation>Причина: %1.</translation>
    </message>
</context>
</TS>