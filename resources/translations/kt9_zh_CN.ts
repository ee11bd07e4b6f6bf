<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DropArea</name>
    <message>
        <source>&lt;drop content&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot display data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;drag Hex in here&gt;</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current version of application has been disabled,Please download the latest version!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>VexSwitchBox</name>
    <message>
        <source>ON</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OFF</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>qMainFrame</name>
    <message>
        <source>Assistant</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gimbal connection</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Data traffic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MODE:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N/A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MC OUTPUT:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ON</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click here for details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error,please check you connection to the internet and restart the application! </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Main controller Firmware mis-match!,please update you firmware!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Main controller Firmware mis-match!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The main controller must be upgraded !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The CMU must be upgraded !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The IMU must be upgraded !</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OFF</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> Reset OK.  </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset failure,please check the connection!  </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection failure! Please make sure the COM-port is not occupied by other applications and re-plug in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failsafe</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GPS Cruise</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>GPS Atti.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Atti.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>UNKnown</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error[%1]</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current version of software has been disabled,Please download the latest version!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please restart the application!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>qResources</name>
    <message>
        <source>View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Basic</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tools</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QLabel {font:normal 12px &quot;Arial&quot;;color:white}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QLabel {font:normal 12px &quot;Arial&quot;;color: rgb(11, 163, 212)}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QLabel {font:bold 12px &quot;Arial&quot;;color: rgb(11, 163, 212)}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QLabel {font:bold 13px &quot;Arial&quot;;color:white}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>QLabel {font:bold 12px &quot;Arial&quot;;color:red}</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>font : normal  &quot;Arial&quot;;color: rgb(11, 163, 212);</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>font : normal &quot;Arial&quot;; color : black;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Assistant is already running!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you really want to restore the default settings? Before you select Yes, please disconnect the power to all motors or remove all propellers.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do you really want to upgrade the Firmware? Before you select Yes, please disconnect the power to all motors or remove all propellers.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press Enter to Write. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error,please check you connection to the internet and restart the application! </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>After calibration, put all the TX sticks to their center position, then press &quot;Finish&quot; to store the center points.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>qTabPage</name>
    <message>
        <source>Default</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>qWelcome</name>
    <message>
        <source>Continue without a gimbal</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connect the gimbal by USB...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
