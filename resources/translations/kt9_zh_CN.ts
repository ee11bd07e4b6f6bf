<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DropArea</name>
    <message>
        <source>&lt;drop content&gt;</source>
        <translation>&lt;拖放内容&gt;</translation>
    </message>
    <message>
        <source>Cannot display data</source>
        <translation>无法显示该数据</translation>
    </message>
    <message>
        <source>&lt;drag Hex in here&gt;</source>
        <translation>&lt;将 Hex 文件拖到这里&gt;</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Current version of application has been disabled,Please download the latest version!</source>
        <translation>当前版本的程序已被停用，请下载最新版本！</translation>
    </message>
</context>
<context>
    <name>VexSwitchBox</name>
    <message>
        <source>ON</source>
        <translation>开</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>关</translation>
    </message>
</context>
<context>
    <name>qMainFrame</name>
    <message>
        <source>Assistant</source>
        <translation>调参助手</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>最小化</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Gimbal connection</source>
        <translation>云台连接</translation>
    </message>
    <message>
        <source>Data traffic</source>
        <translation>数据通信</translation>
    </message>
    <message>
        <source>MODE:</source>
        <translation>模式：</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>无</translation>
    </message>
    <message>
        <source>MC OUTPUT:</source>
        <translation>主控输出：</translation>
    </message>
    <message>
        <source>ON</source>
        <translation>开</translation>
    </message>
    <message>
        <source>Click here for details</source>
        <translation>点击查看详情</translation>
    </message>
    <message>
        <source>Network error,please check you connection to the internet and restart the application! </source>
        <translation>网络错误，请检查网络连接后重新启动程序！ </translation>
    </message>
    <message>
        <source>Main controller Firmware mis-match!,please update you firmware!</source>
        <translation>主控固件版本不匹配，请升级固件！</translation>
    </message>
    <message>
        <source>Main controller Firmware mis-match!</source>
        <translation>主控固件版本不匹配！</translation>
    </message>
    <message>
        <source>The main controller must be upgraded !</source>
        <translation>必须升级主控！</translation>
    </message>
    <message>
        <source>The CMU must be upgraded !</source>
        <translation>必须升级 CMU！</translation>
    </message>
    <message>
        <source>The IMU must be upgraded !</source>
        <translation>必须升级 IMU！</translation>
    </message>
    <message>
        <source>OFF</source>
        <translation>关</translation>
    </message>
    <message>
        <source> Reset OK.  </source>
        <translation> 恢复成功。  </translation>
    </message>
    <message>
        <source>Reset failure,please check the connection!  </source>
        <translation>恢复失败，请检查连接！  </translation>
    </message>
    <message>
        <source>Connection failure! Please make sure the COM-port is not occupied by other applications and re-plug in.</source>
        <translation>连接失败！请确认串口未被其他程序占用，然后重新插拔设备。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Failsafe</source>
        <translation>失控保护</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>GPS Cruise</source>
        <translation>GPS 巡航</translation>
    </message>
    <message>
        <source>GPS Atti.</source>
        <translation>GPS 姿态</translation>
    </message>
    <message>
        <source>Atti.</source>
        <translation>姿态</translation>
    </message>
    <message>
        <source>UNKnown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Error[%1]</source>
        <translation>错误[%1]</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Current version of software has been disabled,Please download the latest version!</source>
        <translation>当前版本的软件已被停用，请下载最新版本！</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Please restart the application!</source>
        <translation>请重新启动程序！</translation>
    </message>
</context>
<context>
    <name>qResources</name>
    <message>
        <source>View</source>
        <translation>查看</translation>
    </message>
    <message>
        <source>Basic</source>
        <translation>基本</translation>
    </message>
    <message>
        <source>Advanced</source>
        <translation>高级</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Upgrade</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>Internal</source>
        <translation>内部</translation>
    </message>
    <message>
        <source>QLabel {font:normal 12px &quot;Arial&quot;;color:white}</source>
        <translation>QLabel {font:normal 12px &quot;Arial&quot;;color:white}</translation>
    </message>
    <message>
        <source>QLabel {font:normal 12px &quot;Arial&quot;;color: rgb(11, 163, 212)}</source>
        <translation>QLabel {font:normal 12px &quot;Arial&quot;;color: rgb(11, 163, 212)}</translation>
    </message>
    <message>
        <source>QLabel {font:bold 12px &quot;Arial&quot;;color: rgb(11, 163, 212)}</source>
        <translation>QLabel {font:bold 12px &quot;Arial&quot;;color: rgb(11, 163, 212)}</translation>
    </message>
    <message>
        <source>QLabel {font:bold 13px &quot;Arial&quot;;color:white}</source>
        <translation>QLabel {font:bold 13px &quot;Arial&quot;;color:white}</translation>
    </message>
    <message>
        <source>QLabel {font:bold 12px &quot;Arial&quot;;color:red}</source>
        <translation>QLabel {font:bold 12px &quot;Arial&quot;;color:red}</translation>
    </message>
    <message>
        <source>font : normal  &quot;Arial&quot;;color: rgb(11, 163, 212);</source>
        <translation>font : normal  &quot;Arial&quot;;color: rgb(11, 163, 212);</translation>
    </message>
    <message>
        <source>font : normal &quot;Arial&quot;; color : black;</source>
        <translation>font : normal &quot;Arial&quot;; color : black;</translation>
    </message>
    <message>
        <source>Assistant is already running!</source>
        <translation>调参助手已在运行！</translation>
    </message>
    <message>
        <source>Do you really want to restore the default settings? Before you select Yes, please disconnect the power to all motors or remove all propellers.</source>
        <translation>确定要恢复默认设置吗？选择“是”之前，请断开所有电机的电源或拆下所有螺旋桨。</translation>
    </message>
    <message>
        <source>Do you really want to upgrade the Firmware? Before you select Yes, please disconnect the power to all motors or remove all propellers.</source>
        <translation>确定要升级固件吗？选择“是”之前，请断开所有电机的电源或拆下所有螺旋桨。</translation>
    </message>
    <message>
        <source>Press Enter to Write. </source>
        <translation>按回车键写入。 </translation>
    </message>
    <message>
        <source>Network error,please check you connection to the internet and restart the application! </source>
        <translation>网络错误，请检查网络连接后重新启动程序！ </translation>
    </message>
    <message>
        <source>After calibration, put all the TX sticks to their center position, then press &quot;Finish&quot; to store the center points.</source>
        <translation>校准完成后，请将遥控器所有摇杆回中，然后点击“完成”保存中位点。</translation>
    </message>
</context>
<context>
    <name>qTabPage</name>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
</context>
<context>
    <name>qWelcome</name>
    <message>
        <source>Continue without a gimbal</source>
        <translation>不连接云台继续</translation>
    </message>
    <message>
        <source>Connect the gimbal by USB...</source>
        <translation>请用 USB 连接云台……</translation>
    </message>
</context>
</TS>
